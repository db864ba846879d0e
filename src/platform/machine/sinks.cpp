// The display sinks of a run, and the refresh measurement.
#include "platform/machine/sinks.h"

#include "platform/display/flash_report.h"
#include "platform/machine/clock.h"
#include "platform/machine/frame_sums.h"
#include "platform/machine/system.h"

#include <cstdio>

namespace platform {
namespace {
// Null until a handler is set; window_closed then goes straight to the exit.
void (*close_handler)() = nullptr;
}

// Stops at the first sink that cannot start, leaving those added before it registered;
// platform_start then returns false too.
bool start_display_sinks(const Options& o) {
    // platform_start makes window_run() false when a recording or flash report is asked for, so a
    // window shares its run only with the two frame sinks further down.
    if (window_run()) {
        auto window = make_window_sink(o);
        if (!window) return false;
        display_add_sink(window);
    }
    if (!o.record.empty()) {
        auto recorder = make_recorder_sink(o);
        if (!recorder) return false;
        display_add_sink(recorder);
    }
    if (!o.flash_report.empty()) {
        auto report = make_flash_report_sink(o);
        if (!report) return false;
        display_add_sink(report);
    }
    if (!o.frames.empty()) {
        auto dumper = make_frame_dump_sink(o);
        if (!dumper) return false;
        display_add_sink(dumper);
    }
    if (!o.frame_sums.empty()) {
        auto sums = make_frame_sums_sink(o);
        if (!sums) return false;
        display_add_sink(sums);
    }
    return true;
}

RefreshMeasurement measure_display_refresh() {
    RefreshMeasurement m{VGA_REFRESH_HZ, true}; // the virtual VGA always locks
    if (window_run()) m = window_measure_refresh();
    // Comes last so that no_sync overrides either result; display_hz is kept.
    if (options().no_sync) m.locked = false;
    return m;
}

void set_window_close_handler(void (*handler)()) {
    close_handler = handler;
}

void window_closed() {
    if (close_handler) close_handler();
    // Reached when no handler is set or the handler returns; final_status turns the 1 into 2 if an
    // output failed.
    program_exit(1);
}

} // namespace platform
