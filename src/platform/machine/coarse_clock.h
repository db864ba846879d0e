// A cheap steady clock for the show's polls (coarse_clock_posix.cpp, coarse_clock_windows.cpp).
#pragma once
#include <cstdint>

namespace platform {

// Nanoseconds on a steady clock that is cheap to read but lags the precise one by up to its
// resolution.
int64_t coarse_clock_ns();
int64_t coarse_clock_resolution();

} // namespace platform
