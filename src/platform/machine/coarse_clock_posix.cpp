// The coarse clock on Linux: the kernel's tick, read without a system call.
#include "platform/machine/coarse_clock.h"

#include <time.h>

namespace platform {

int64_t coarse_clock_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

int64_t coarse_clock_resolution() {
    static const int64_t res = [] {
        timespec t{};
        ::clock_getres(CLOCK_MONOTONIC_COARSE, &t);
        return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
    }();
    return res;
}

} // namespace platform
