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
#include <cstdlib>
#include <deque>
#include <thread>

namespace platform {
namespace {

// Merges keys from live sources, a timed script and direct pushes into one first-in, first-out
// queue that the show polls or waits on. Polls and waits both run gather, which pumps the sources
// and moves over the script keys whose time has come; script_next marks the first script key not
// yet delivered. The script has to be in time order, as parse_key_script returns it. Sources are
// borrowed pointers, so each must be removed before it is destroyed.
struct KeyState {
    std::deque<Key> queue;
    std::vector<ScriptedKey> script;
    size_t script_next = 0;
    std::vector<KeySource*> sources;
};

KeyState& ks() {
    static KeyState s;
    return s;
}

constexpr double MAX_SCRIPT_SECONDS = 1e6;

// Moves due scripted keys and pending source keys into the queue.
void gather() {
    end_run_if_signalled();
    auto& s = ks();
    // Sources go first, so a live key already pending is queued ahead of a script key that falls
    // due in the same call. A pump must not add or remove sources, as that would invalidate this
    // loop.
    for (auto* src : s.sources) src->pump();
    Nanos now = clock_now();
    // With keys at 12.5 s and 40 s and the clock at 13 s, one key moves and script_next becomes 1.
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
            // On virtual time, or with no source that could deliver a key sooner, the wait heads
            // straight for the next script key instead of polling in small steps.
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
    // The loop below stops at the end of the text, so it would not notice the empty item after a
    // last comma. Empty text is a valid script with no keys.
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
    // gather stops at the first key that is not due, so a late key in front would hold back
    // earlier ones. The stable sort keeps keys with equal times in the order they were written.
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
    // This goes through keys_remove_source, so it runs before the source list is cleared.
    keys_restore_terminal();
    auto& s = ks();
    s.queue.clear();
    s.script.clear();
    s.script_next = 0;
    s.sources.clear();
}

void keys_remove_source(KeySource* source) {
    std::erase(ks().sources, source);
}

} // namespace platform

bool key_waiting() {
    // Charged before gathering, so a loop that only tests for a key still moves the virtual clock
    // towards the next script key.
    platform::clock_charge(platform::POLL_COST);
    platform::gather();
    return !platform::ks().queue.empty();
}

bool read_keystroke(int* scan_code, int* character) {
    if (!platform::wait_for_key()) return false;
    auto key = platform::ks().queue.front();
    platform::ks().queue.pop_front();
    platform::text_screen_key_read();
    *scan_code = key.scan_code;
    *character = key.character;
    return true;
}

// A key without a character returns 0, which is distinct from the -1 for no key source.
int read_char_no_echo() {
    int scan = 0, ch = 0;
    if (!read_keystroke(&scan, &ch)) return -1;
    return ch;
}
