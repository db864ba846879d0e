// The console streams on Windows: its C library keeps stdout and stderr fixed, so descriptors 1
// and 2 become pipes. A thread passes what they carry on to the terminal (or whatever the
// streams were) as it comes; the text screen takes it at the points where the show looks at the
// screen or changes its mode (console_settle), so it gets each byte in the mode it was printed
// in, as the POSIX console's direct writes do.
#include "platform/machine/console.h"

#include "platform/machine/text_screen.h"
#include "platform/machine/video.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <string>
#include <thread>
#include <windows.h>

namespace platform {
namespace {

// One standard stream turned into a pipe: its read end, and the stream as it was.
struct Captured {
    int original_fd = -1; // a duplicate of the stream as it was
    HANDLE read_end = INVALID_HANDLE_VALUE;
};

struct Console {
    std::mutex mutex;
    Captured out, err;
    std::string for_screen; // passed on, not yet on the text screen
    std::thread passer;
    std::atomic<bool> stop{false};
    bool captured = false;
    bool mid_line = false;      // the last byte passed on was not a line's end
    uint64_t output_writes = 0; // pieces of standard output passed on
    std::FILE* original_stdout = nullptr;
    std::FILE* original_stderr = nullptr;
};

Console& console() {
    static Console c;
    return c;
}

// Moves what the pipe holds to the stream it stood for; the console's mutex is held.
void pass_on(Console& c, Captured& s) {
    if (s.read_end == INVALID_HANDLE_VALUE) return;
    char buffer[4096];
    for (;;) {
        DWORD ready = 0;
        if (!PeekNamedPipe(s.read_end, nullptr, 0, nullptr, &ready, nullptr) || ready == 0) return;
        DWORD got = 0;
        if (!ReadFile(s.read_end, buffer, ready < sizeof buffer ? ready : sizeof buffer, &got,
                      nullptr) ||
            got == 0)
            return;
        for (DWORD done = 0; done < got;) {
            int n = _write(s.original_fd, buffer + done, got - done);
            if (n <= 0) break;
            done += static_cast<DWORD>(n);
        }
        c.for_screen.append(buffer, got);
        c.mid_line = buffer[got - 1] != '\n';
        if (&s == &c.out) ++c.output_writes;
    }
}

void pass_all(Console& c) {
    pass_on(c, c.out);
    pass_on(c, c.err);
}

// A few milliseconds from print to terminal; the text screen never waits for this thread.
void passer(Console& c) {
    while (!c.stop.load()) {
        {
            std::lock_guard lock(c.mutex);
            pass_all(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool capture(Captured& s, int fd) {
    int ends[2];
    // Binary: the text screen takes the bytes as printed; the stream as it was keeps its mode.
    if (_pipe(ends, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) return false;
    s.original_fd = _dup(fd);
    if (s.original_fd < 0 || _dup2(ends[1], fd) != 0) {
        _close(ends[0]);
        _close(ends[1]);
        return false;
    }
    _close(ends[1]);
    s.read_end = reinterpret_cast<HANDLE>(_get_osfhandle(ends[0]));
    return true;
}

// At exit: the last of it reaches the terminal.
void finish_capture() {
    auto& c = console();
    std::fflush(stdout);
    std::fflush(stderr);
    c.stop = true;
    if (c.passer.joinable()) c.passer.join();
    std::lock_guard lock(c.mutex);
    pass_all(c);
}

} // namespace

std::FILE* console_stream(int) {
    return nullptr; // no C library stream of one's own on Windows
}

std::FILE* terminal_stdout() {
    auto& c = console();
    return c.original_stdout ? c.original_stdout : stdout;
}

std::FILE* terminal_stderr() {
    auto& c = console();
    return c.original_stderr ? c.original_stderr : stderr;
}

void console_capture_start() {
    auto& c = console();
    if (c.captured) return;
    std::fflush(stdout);
    std::fflush(stderr);
    // A stream that cannot be captured stays as it was (and prints onto no text screen).
    if (!capture(c.out, 1)) return;
    c.original_stdout = _fdopen(_dup(c.out.original_fd), "w");
    if (capture(c.err, 2)) c.original_stderr = _fdopen(_dup(c.err.original_fd), "w");
    if (c.original_stderr) std::setvbuf(c.original_stderr, nullptr, _IONBF, 0);
    // Each print reaches the pipe at once, as a terminal's line does on POSIX.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    c.captured = true;
    c.passer = std::thread([&c] { passer(c); });
    std::atexit(finish_capture);
}

// Both pass on what is waiting first, so they answer for everything printed so far.
bool console_mid_line() {
    auto& c = console();
    std::lock_guard lock(c.mutex);
    pass_all(c);
    return c.mid_line;
}

uint64_t console_output_writes() {
    auto& c = console();
    std::lock_guard lock(c.mutex);
    pass_all(c);
    return c.output_writes;
}

void console_settle() {
    auto& c = console();
    if (!c.captured) return;
    std::string bytes;
    {
        std::lock_guard lock(c.mutex);
        pass_all(c);
        bytes.swap(c.for_screen);
    }
    if (!bytes.empty() && bios_current_mode() == VIDEO_MODE_TEXT) text_screen_write(bytes);
}

} // namespace platform
