// The console in the browser: what the program prints reaches the page's text panel and, in text
// mode, the text screen. The browser's C library keeps its standard streams fixed, so the page's
// print hook hands the lines back here instead of the streams being swapped.
#include "platform/machine/console.h"
#include "platform/machine/text_screen.h"
#include "platform/machine/video.h"

#include <emscripten.h>

#include <cstdio>

namespace platform {

void console_capture_start() {}
std::FILE* terminal_stdout() {
    return stdout;
}
std::FILE* terminal_stderr() {
    return stderr;
}
std::FILE* console_stream(int) {
    return nullptr;
}
bool console_mid_line() {
    return false; // the page prints whole lines
}
uint64_t console_output_writes() {
    return 0;
}
void console_settle() {}

} // namespace platform

// One printed line (the page's print hook), for the text screen while it shows.
extern "C" EMSCRIPTEN_KEEPALIVE void web_console_line(const char* line) {
    if (bios_current_mode() != VIDEO_MODE_TEXT) return;
    platform::text_screen_write(line);
    platform::text_screen_write("\n");
}
