// Asking a program's window to close, the way a window manager's close button does (X11).
#pragma once
#include <sys/types.h>

namespace test {

// Sends WM_DELETE_WINDOW to every top-level window that process `pid` shows on $DISPLAY.
// False when it has none there (yet).
bool close_windows_of(pid_t pid);

// The size on $DISPLAY of the one top-level window `pid` shows; false when it shows none.
bool window_size_of(pid_t pid, int* width, int* height);
// The size of $DISPLAY's default screen.
bool screen_size(int* width, int* height);

} // namespace test
