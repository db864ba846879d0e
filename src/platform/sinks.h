// Which display sinks a run has: window, recorder, frame dumper.
#pragma once
#include "platform/options.h"

namespace platform {

// Creates the sinks the options ask for; false after a one-line message on stderr.
bool start_display_sinks(const Options& options);

// The refresh measurement of the display that this run shows on.
struct RefreshMeasurement {
    double display_hz = 0; // what the display reported or what was timed
    bool locked = false;   // the measurement agreed with the display
};
RefreshMeasurement measure_display_refresh();

} // namespace platform
