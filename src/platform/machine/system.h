// Bringing the virtual PC up and down, and the plain exit.
#pragma once
#include "platform/machine/options.h"

#include <functional>
#include <string>

// The plain exit of the show: stops sound, closes the window, files and terminal, then exits.
[[noreturn]] void program_exit(int status);

namespace platform {

// Sets up clock, display sinks, keys and trace for a run with these options.
// Returns false (after a one-line message on stderr) when the run cannot start.
bool platform_start(const Options& options);
// Idempotent; runs the shutdown hooks in reverse order of registration.
void platform_shutdown();
void add_shutdown_hook(std::function<void()> hook);
// An output file cannot be written (a full disk, a vanished folder): prints `line` (the first
// such line only) and makes the run end with status 2, at the next end_run_if_output_failed()
// or at exit.
void output_failed(const std::string& line);
// ": " and the system's reason for `error` (an errno value): ": No space left on device".
std::string reason_text(int error);
// Removes `path` when it is an empty plain file (not through a link): a failed output leaves
// nothing that looks like a result.
void remove_if_empty(const std::string& path);
// Main flow, between the show's steps: ends the run (status 2) after an output failed.
void end_run_if_output_failed();
// A platform line has named the show file at fault: no line after it names the file read.
void note_file_named();
const Options& options();
// The status a run that the show ends with `status` exits with (after the shutdown): 2 when an
// output failed, 3 when a complete run's flash report fails.
int final_status(int status);
// True when this run shows a window (its clock is real).
bool window_run();

} // namespace platform
