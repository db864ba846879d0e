// The console streams: every write reaches its file descriptor, and the text screen in mode 3.
#include "platform/machine/console.h"

#include "platform/machine/text_screen.h"
#include "platform/machine/video.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace platform {
namespace {

// Shared by both streams: whichever wrote last decides it.
bool mid_line = false;
uint64_t output_writes = 0;

ssize_t console_write(void* cookie, const char* data, size_t size) {
    // The cookie is the descriptor number itself, not a pointer to anything, so there is nothing
    // to free.
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    // The text screen takes the whole buffer once, ahead of the loop, so a write done in pieces
    // does not print there twice.
    if (bios_current_mode() == VIDEO_MODE_TEXT) text_screen_write({data, size});
    if (size > 0) mid_line = data[size - 1] != '\n';
    // Counts calls that carry data, not bytes; text still in the stream's buffer is not counted
    // yet.
    if (fd == 1 && size > 0) ++output_writes;
    size_t done = 0;
    // A short write goes on from where it stopped: if 60 of 100 bytes are taken, the next call
    // offers the other 40.
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool captured = false;
std::FILE* original_stdout = nullptr;
std::FILE* original_stderr = nullptr;

} // namespace

bool console_mid_line() {
    return mid_line;
}
uint64_t console_output_writes() {
    return output_writes;
}

std::FILE* console_stream(int fd) {
    cookie_io_functions_t io{};
    io.write = console_write;
    std::FILE* f = ::fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", io);
    if (f) std::setvbuf(f, nullptr, _IOLBF, BUFSIZ);
    return f;
}

std::FILE* terminal_stdout() {
    return original_stdout ? original_stdout : stdout;
}

std::FILE* terminal_stderr() {
    return original_stderr ? original_stderr : stderr;
}

void console_capture_start() {
    if (captured) return;
    // Empties the old buffers first, so earlier text comes out ahead of what the new streams
    // write.
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE* out = console_stream(STDOUT_FILENO);
    std::FILE* err = console_stream(STDERR_FILENO);
    // Both streams are replaced or neither; `captured` stays false, so a later call tries again.
    // No close hook is set, so fclose leaves descriptors 1 and 2 open.
    if (!out || !err) {
        if (out) std::fclose(out);
        if (err) std::fclose(err);
        return;
    }
    std::setvbuf(err, nullptr, _IONBF, 0); // as standard error always is
    original_stdout = stdout;
    original_stderr = stderr;
    stdout = out;
    stderr = err;
    captured = true;
}

void console_settle() {}

} // namespace platform
