// The coarse clock on Windows: the steady clock itself, which is cheap to read there.
#include "platform/machine/coarse_clock.h"

#include <chrono>

namespace platform {

int64_t coarse_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t coarse_clock_resolution() {
    return 0;
}

} // namespace platform
