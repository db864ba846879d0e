// Window presenter placeholder.
#include "platform/sinks.h"

#include <cstdio>

namespace platform {
// Ignores the options and creates nothing, so the caller always gets null.
std::shared_ptr<DisplaySink> make_window_sink(const Options&) {
    std::fprintf(stderr, "zelkmirl: the window is not built yet; use --headless\n");
    return nullptr;
}
// Zero hertz, unlocked: nothing was timed.
RefreshMeasurement window_measure_refresh() { return {0, false}; }
} // namespace platform
