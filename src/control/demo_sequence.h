// The show's spine: start-up, the two modules, the seven scenes, every exit.
#pragma once
#include "control/music_kit.h"

#include <cstdint>

extern Module* first_module;
extern Module* second_module;
extern int32_t active_module; // 1 while the first module is in use, then 2
extern int32_t kit_status;
extern int32_t display_sync_value;

// The entry point: takes the argument count, returns the exit status (or leaves via exit).
int run_demo(int argument_count);
void load_startup_assets();
// Reads the waiting key; on Esc stops and frees the active module, closes the kit, text mode,
// exit status 1.
void check_abort_key();
// The abort path without a key: stops and frees the active module, closes the kit, text mode,
// exit status 1.
[[noreturn]] void abort_show();
