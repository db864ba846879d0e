// Standard output and error as the PC's console: the terminal, and the text screen in text mode.
#pragma once
#include <cstdint>
#include <cstdio>

namespace platform {

// Replaces stdout and stderr with streams that write to file descriptors 1 and 2 and, while the
// display is in text mode, onto the text screen as well. Idempotent.
void console_capture_start();
// Standard error as it was before the capture: for the platform's status lines, which are no
// part of what the show prints.
std::FILE* terminal_stderr();
// Standard output as it was: for curses, which draws on the terminal by its file descriptor.
std::FILE* terminal_stdout();
// The console's last write left a line open (the show's messages may end without a newline).
bool console_mid_line();
// Writes that reached standard output so far.
uint64_t console_output_writes();
// One such stream on `fd` (line-buffered); null when it cannot be made.
std::FILE* console_stream(int fd);
// What was printed so far reaches the text screen now: before the screen is looked at or its
// mode changes. Where the streams write through at once (console_posix.cpp) there is nothing
// left to do; console_windows.cpp hands over what its pipes hold.
void console_settle();

} // namespace platform
