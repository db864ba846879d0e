// One key queue, fed by the window, the terminal and the key script.
#include "platform/machine/keys.h"

#include "platform/machine/display.h"
#include "platform/machine/key_queue.h"
#include "platform/machine/sinks.h"
#include "platform/machine/system.h"
#include "platform/machine/text_screen.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

struct KeyState {
    std::deque<Key> queue;
    std::vector<ScriptedKey> script;
    size_t script_next = 0;
    std::vector<KeySource*> sources;
    bool terminal = false;
    termios saved{};
};

KeyState& ks() {
    static KeyState s;
    return s;
}

class TerminalSource final : public KeySource {
  public:
    void pump() override {
        for (;;) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
            unsigned char buf[16];
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) return;
            if (buf[0] == 27 && n > 1) { // an escape sequence: some other key
                keys_push({0, 0});
                continue;
            }
            for (ssize_t i = 0; i < n; ++i) {
                int c = buf[i];
                int scan = c == 27 ? SCAN_ESC : c == ' ' ? 57 : c == '\r' || c == '\n' ? 28 : 0;
                keys_push({scan, c == '\n' ? '\r' : c});
            }
        }
    }
};

TerminalSource terminal_source;

constexpr double MAX_SCRIPT_SECONDS = 1e6;

// Moves due scripted keys and pending source keys into the queue.
void gather() {
    end_run_if_signalled();
    auto& s = ks();
    for (auto* src : s.sources) src->pump();
    Nanos now = clock_now();
    while (s.script_next < s.script.size() && s.script[s.script_next].time <= now)
        s.queue.push_back(s.script[s.script_next++].key);
}

bool has_live_source() {
    return !ks().sources.empty();
}

// Blocks until a key is queued; false when nothing can ever deliver one.
bool wait_for_key() {
    auto& s = ks();
    for (;;) {
        gather();
        if (!s.queue.empty()) return true;
        if (s.script_next < s.script.size()) {
            Nanos due = s.script[s.script_next].time - clock_now();
            if (clock_kind() == ClockKind::virtual_time || !has_live_source()) {
                clock_sleep(due);
                continue;
            }
        } else if (!has_live_source()) {
            return false;
        }
        display_idle();
        // A person at the terminal: the virtual clock alone would not let the core rest.
        if (clock_kind() == ClockKind::virtual_time)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        clock_sleep(2'000'000);
    }
}

} // namespace

std::optional<std::vector<ScriptedKey>> parse_key_script(const std::string& text,
                                                         std::string* error) {
    std::vector<ScriptedKey> out;
    if (!text.empty() && text.back() == ',') {
        if (error) *error = "key script ends with a comma";
        return std::nullopt;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t comma = text.find(',', pos);
        std::string item =
            text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        pos = comma == std::string::npos ? text.size() : comma + 1;
        size_t colon = item.find(':');
        char* end = nullptr;
        double seconds = colon == std::string::npos ? -1 : std::strtod(item.c_str(), &end);
        // Bounded, so the time in nanoseconds always fits the clock's integer.
        if (colon == std::string::npos || end != item.c_str() + colon ||
            !(seconds >= 0 && seconds <= MAX_SCRIPT_SECONDS)) {
            if (error) *error = "bad key script item '" + item + "' (want SECONDS:KEY)";
            return std::nullopt;
        }
        std::string name = item.substr(colon + 1);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        Key key;
        if (name == "esc")
            key = {SCAN_ESC, 27};
        else if (name == "space")
            key = {57, ' '};
        else if (name == "enter")
            key = {28, '\r'};
        else if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
            key = {0, name[0]};
        else {
            if (error)
                *error = "unknown key '" + name +
                         "' in key script (esc, space, enter, a letter or digit)";
            return std::nullopt;
        }
        out.push_back({static_cast<Nanos>(seconds * 1e9), key});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.time < b.time; });
    return out;
}

void keys_set_script(std::vector<ScriptedKey> script) {
    ks().script = std::move(script);
    ks().script_next = 0;
}

void keys_add_source(KeySource* source) {
    ks().sources.push_back(source);
}

void keys_push(Key key) {
    ks().queue.push_back(key);
}

void keys_reset_for_tests() {
    keys_restore_terminal();
    auto& s = ks();
    s.queue.clear();
    s.script.clear();
    s.script_next = 0;
    s.sources.clear();
}

namespace {

termios terminal_at_start{};
volatile std::sig_atomic_t terminal_saved = 0;
volatile std::sig_atomic_t stop_signal = 0;
bool stopping_on_signal = false;

void restore_terminal_now() {
    if (terminal_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal_at_start);
}

// A signal that ends the run puts the terminal back as it was, then ends it the default way.
extern "C" void restore_terminal_and_die(int sig) {
    restore_terminal_now();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Interrupt, terminate, hang-up: the terminal is put back at once and the show ends at its next
// step the way Esc does, so a recording or a WAV file is finished; a second one ends it now.
extern "C" void stop_at_next_step(int sig) {
    if (stop_signal) restore_terminal_and_die(sig);
    stop_signal = sig;
    restore_terminal_now();
}

void install(int sig, void (*handler)(int)) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

} // namespace

void keys_handle_signals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    install(SIGQUIT, restore_terminal_and_die);
    // Installed before SDL starts, which then leaves them alone: a window run ends the same way
    // even while its window is still being made.
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) install(sig, stop_at_next_step);
}

void end_run_if_signalled() {
    if (!stop_signal || stopping_on_signal) return;
    stopping_on_signal = true;
    window_closed();
}

void keys_enable_terminal() {
    auto& s = ks();
    keys_handle_signals();
    if (s.terminal || !::isatty(STDIN_FILENO)) return;
    if (::tcgetattr(STDIN_FILENO, &s.saved) != 0) return;
    termios raw = s.saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal_at_start = s.saved;
    terminal_saved = 1;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    s.terminal = true;
    s.sources.push_back(&terminal_source);
}

void keys_restore_terminal() {
    auto& s = ks();
    if (!s.terminal) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &s.saved);
    s.terminal = false;
    std::erase(s.sources, static_cast<KeySource*>(&terminal_source));
}

} // namespace platform

bool key_waiting() {
    platform::clock_charge(platform::POLL_COST);
    platform::gather();
    return !platform::ks().queue.empty();
}

bool read_keystroke(int* scan_code, int* character) {
    if (!platform::wait_for_key()) return false;
    auto key = platform::ks().queue.front();
    platform::ks().queue.pop_front();
    if (key.scan_code == SCAN_ESC) platform::note_stop_asked();
    platform::text_screen_key_read();
    *scan_code = key.scan_code;
    *character = key.character;
    return true;
}

int read_char_no_echo() {
    int scan = 0, ch = 0;
    if (!read_keystroke(&scan, &ch)) return -1;
    return ch;
}
