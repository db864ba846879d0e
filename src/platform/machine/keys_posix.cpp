// Keys from a POSIX terminal (raw mode, no echo) and the signals that end a run.
#include "platform/machine/display.h"
#include "platform/machine/key_queue.h"
#include "platform/machine/keys.h"
#include "platform/machine/sinks.h"

#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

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

struct TerminalState {
    bool on = false;
    termios saved{};
};
TerminalState terminal;

} // namespace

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
    auto& s = terminal;
    keys_handle_signals();
    if (s.on || !::isatty(STDIN_FILENO)) return;
    if (::tcgetattr(STDIN_FILENO, &s.saved) != 0) return;
    termios raw = s.saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal_at_start = s.saved;
    terminal_saved = 1;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    s.on = true;
    keys_add_source(&terminal_source);
}

void keys_restore_terminal() {
    auto& s = terminal;
    if (!s.on) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &s.saved);
    s.on = false;
    keys_remove_source(&terminal_source);
}

} // namespace platform
