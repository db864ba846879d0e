// Start-up and shutdown of the virtual PC.
#include "platform/machine/system.h"

#include "platform/display/flash_report.h"
#include "platform/display/shown_picture.h"
#include "platform/machine/clock.h"
#include "platform/machine/console.h"
#include "platform/machine/data_files.h"
#include "platform/machine/display.h"
#include "platform/machine/key_queue.h"
#include "platform/machine/part.h"
#include "platform/machine/sinks.h"
#include "platform/machine/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace platform {
namespace {
Options current_options;
std::vector<std::function<void()>> hooks;
bool started = false;
bool shut_down = false;
bool windowed = false;
bool output_failure = false;
bool no_file_line = false; // the ending needs no line naming the file read
} // namespace

void note_file_named() {
    no_file_line = true;
}

void output_failed(const std::string& line) {
    if (output_failure) return;
    output_failure = true;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void end_run_if_output_failed() {
    if (output_failure && !shut_down) program_exit(2);
}

std::string reason_text(int error) {
    return error ? std::string(": ") + std::strerror(error) : std::string();
}

void remove_if_empty(const std::string& path) {
    std::error_code e;
    auto status = std::filesystem::symlink_status(path, e);
    if (!e && std::filesystem::is_regular_file(status) &&
        std::filesystem::file_size(path, e) == 0 && !e)
        std::filesystem::remove(path, e);
}

const Options& options() {
    return current_options;
}
bool window_run() {
    return windowed;
}

int final_status(int status) {
    if (output_failure) return 2;
    if (status == 0 && flash_report_failed()) return FLASH_REPORT_FAILS_STATUS;
    return status;
}

void add_shutdown_hook(std::function<void()> hook) {
    hooks.push_back(std::move(hook));
}

bool platform_start(const Options& o) {
    console_capture_start();
    current_options = o;
    shut_down = false;
    started = true;
    windowed = !o.headless && o.record.empty() && o.flash_report.empty();
    keys_handle_signals();
    clock_start(windowed ? ClockKind::real : ClockKind::virtual_time);
    if (o.fps) clock_set_frame_rate(*o.fps);
    // A film made without a frame clock still runs at the VGA rate.
    part_start(o, clock_frame_rate() > 0 ? clock_frame_rate() : VGA_REFRESH_HZ);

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
        std::fprintf(stderr, "zelkmirl: cannot write the trace file %s%s\n", o.trace.c_str(),
                     reason_text(errno).c_str());
        return false;
    }
    if (o.reduce_flashing)
        display_filter_start();
    else
        display_filter_stop();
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
    // The show stopped on a file of its own: say which one it read (a user's own copy wins).
    // Status 2 is the platform's own, after its own line; status 1 is also Esc's, which the
    // show ends without a word, while on bad data it says so (and may then wait for a key).
    const bool about_data =
        status != 0 && status != 2 && (status != 1 || platform::show_spoke_after_last_file());
    if (about_data && !platform::output_failure && !platform::no_file_line &&
        !platform::last_show_file().empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "%szelkmirl: the show's data came from %s\n",
                     platform::console_mid_line() ? "\n" : "", platform::last_show_file().c_str());
    }
    status = platform::final_status(status);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}
