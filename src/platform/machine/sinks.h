// Which display sinks a run has: window, recorder, frame dumper.
#pragma once
#include "platform/machine/display.h"
#include "platform/machine/options.h"

#include <memory>

namespace platform {

// Creates the sinks the options ask for; false after a one-line message on stderr.
bool start_display_sinks(const Options& options);

// The refresh measurement of the display that this run shows on.
struct RefreshMeasurement {
    double display_hz = 0; // what the display reported or what was timed
    bool locked = false;   // the measurement agreed with the display
};
RefreshMeasurement measure_display_refresh();

// Each returns null (after a one-line message on stderr) when it cannot start.
std::shared_ptr<DisplaySink> make_window_sink(const Options& options);
std::shared_ptr<DisplaySink> make_recorder_sink(const Options& options);
std::shared_ptr<DisplaySink> make_frame_dump_sink(const Options& options);
// Times vsync'd presents of the window against the refresh rate it reports.
RefreshMeasurement window_measure_refresh();

// The window was closed: ends the show at once, the way Esc does.
void window_closed();
void set_window_close_handler(void (*handler)());

} // namespace platform
