// Keys from the Windows console (its own key reads, never echoed) and Ctrl+C, Ctrl+Break and the
// console window's close, which end a run.
#include "platform/machine/key_queue.h"
#include "platform/machine/keys.h"
#include "platform/machine/sinks.h"

#include <atomic>
#include <conio.h>
#include <windows.h>

namespace platform {
namespace {

class ConsoleSource final : public KeySource {
  public:
    void pump() override {
        while (_kbhit()) {
            int c = _getch();
            if (c == 0 || c == 0xE0) { // a key with no character (arrows, F1...): some other key
                _getch();
                keys_push({0, 0});
                continue;
            }
            int scan = c == 27 ? SCAN_ESC : c == ' ' ? 57 : c == '\r' || c == '\n' ? 28 : 0;
            keys_push({scan, c == '\n' ? '\r' : c});
        }
    }
};

ConsoleSource console_source;
bool console_on = false;
std::atomic<int> stop_requests{0};
bool stopping_on_signal = false;

// The console's own thread calls this. The first Ctrl+C or Ctrl+Break ends the show at its next
// step the way Esc does, so a recording or a WAV file is finished; a second one ends it now.
// Closing the console window leaves a few seconds before Windows ends the program: the show
// uses them the same way.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return ++stop_requests == 1 ? TRUE : FALSE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        ++stop_requests;
        Sleep(INFINITE); // the main flow's exit ends the process
        return TRUE;
    default:
        return FALSE;
    }
}

bool console_input() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

} // namespace

void keys_handle_signals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void end_run_if_signalled() {
    if (stop_requests.load() == 0 || stopping_on_signal) return;
    stopping_on_signal = true;
    window_closed();
}

void keys_enable_terminal() {
    keys_handle_signals();
    if (console_on || !console_input()) return;
    console_on = true;
    keys_add_source(&console_source);
}

void keys_restore_terminal() {
    if (!console_on) return;
    console_on = false;
    keys_remove_source(&console_source);
}

} // namespace platform
