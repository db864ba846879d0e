// Start-up and shutdown of the virtual PC.
#include "platform/machine/system.h"

#include "platform/machine/clock.h"
#include "platform/machine/console.h"
#include "platform/machine/display.h"
#include "platform/machine/key_queue.h"
#include "platform/machine/part.h"
#include "platform/machine/seek.h"
#include "platform/machine/sinks.h"
#include "platform/machine/trace.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {
Options current_options;
std::vector<std::function<void()>> hooks;
bool started = false;
bool shut_down = false;
bool windowed = false;
bool output_failure = false;
} // namespace

void output_failed(const std::string& line) {
    if (output_failure) return;
    output_failure = true;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void end_run_if_output_failed() {
    if (output_failure && !shut_down) program_exit(2);
}

const Options& options() {
    return current_options;
}
bool window_run() {
    return windowed;
}

void add_shutdown_hook(std::function<void()> hook) {
    hooks.push_back(std::move(hook));
}

bool platform_start(const Options& o) {
    console_capture_start();
    current_options = o;
    shut_down = false;
    started = true;
    windowed = !o.headless && o.record.empty();
    keys_handle_signals();
    clock_start(windowed ? ClockKind::real : ClockKind::virtual_time);
    if (o.fps) clock_set_frame_rate(*o.fps);
    // A film made without a frame clock still runs at the VGA rate.
    part_start(o, clock_frame_rate() > 0 ? clock_frame_rate() : VGA_REFRESH_HZ);
    seek_start(o.start.value_or(0.0), o.start.has_value());

    if (!o.keys.empty()) {
        std::string error;
        auto script = parse_key_script(o.keys, &error);
        if (!script) {
            std::fprintf(stderr, "zelkmirl: %s (see zelkmirl --help)\n", error.c_str());
            return false;
        }
        keys_set_script(std::move(*script));
    }
    if (!o.trace.empty() && !trace_open(o.trace)) {
        std::fprintf(stderr, "zelkmirl: cannot write the trace file %s\n", o.trace.c_str());
        return false;
    }
    if (!start_display_sinks(o)) return false;
    clock_set_idle([] { display_idle(); });
    keys_enable_terminal();
    return true;
}

void platform_shutdown() {
    if (!started || shut_down) return;
    shut_down = true;
    std::fflush(stdout);
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
    hooks.clear();
    display_shutdown();
    keys_restore_terminal();
    trace_close();
    clock_set_idle(nullptr);
    std::fflush(stdout);
}

} // namespace platform

void program_exit(int status) {
    platform::platform_shutdown();
    if (platform::output_failure) status = 2;
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}
