// Bringing the virtual PC up and down, and the plain exit.
#pragma once
#include "platform/machine/options.h"

#include <functional>

// The plain exit of the show: stops sound, closes the window, files and terminal, then exits.
[[noreturn]] void program_exit(int status);

namespace platform {

// Sets up clock, display sinks, keys and trace for a run with these options.
// Returns false (after a one-line message on stderr) when the run cannot start.
bool platform_start(const Options& options);
// Idempotent; runs the shutdown hooks in reverse order of registration.
void platform_shutdown();
void add_shutdown_hook(std::function<void()> hook);
const Options& options();
// True when this run shows a window (its clock is real).
bool window_run();

} // namespace platform
