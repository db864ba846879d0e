// Platform side of the keyboard: one queue fed by the window, the terminal and a key script.
#pragma once
#include "platform/machine/clock.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Key {
    int scan_code = 0;
    int character = 0;
};

struct ScriptedKey {
    Nanos time = 0; // on the clock
    Key key;
};

// Parses "12.5:esc,40:space" (seconds on the clock, key names: esc, space, enter, a letter or
// digit). Returns nothing and fills `error` on a bad script.
std::optional<std::vector<ScriptedKey>> parse_key_script(const std::string& text,
                                                         std::string* error);

// A key source that can wait for keys (the window, the terminal).
class KeySource {
  public:
    virtual ~KeySource() = default;
    // Moves any pending keys into the queue; never blocks.
    virtual void pump() = 0;
};

void keys_set_script(std::vector<ScriptedKey> script);
void keys_add_source(KeySource* source); // not owned
void keys_remove_source(KeySource* source);
void keys_push(Key key);
void keys_reset_for_tests();

// The terminal and the signals differ by system (keys_posix.cpp, keys_windows.cpp).
// Terminal keys in raw mode without echo, when standard input is a terminal.
void keys_enable_terminal();
void keys_restore_terminal();
// Interrupt, terminate and hang-up end the show at its next step, in every mode. Idempotent; the
// first thing a run sets up.
void keys_handle_signals();
// Main flow: after an interrupt, terminate or hang-up signal, ends the show the way Esc does
// (keys and the show's polls look here).
void end_run_if_signalled();

} // namespace platform
