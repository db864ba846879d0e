// The display sinks of a run. Headless for now; the window and recorder add theirs.
#include "platform/sinks.h"

#include "platform/clock.h"

namespace platform {

bool start_display_sinks(const Options& /*options*/) { return true; }

RefreshMeasurement measure_display_refresh() {
    // The virtual VGA always locks at its mode-13h refresh.
    return {VGA_REFRESH_HZ, true};
}

} // namespace platform
