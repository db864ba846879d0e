// Benchmark helpers: every effect is reported per frame and as a ratio to a 64,000-byte frame
// copy measured in the same run (the ratio holds across machines).
#pragma once
#include "effects/tables.h"
#include "platform/machine/clock.h"
#include "screen/screen.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {

// Nanoseconds of one 64,000-byte memcpy, the median of a few timed batches (measured once).
inline double frame_copy_ns() {
    static double ns = [] {
        std::vector<unsigned char> a(64000, 1), b(64000, 2);
        std::vector<double> samples;
        for (int batch = 0; batch < 15; ++batch) {
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 2000; ++i) {
                std::memcpy(b.data(), a.data(), a.size());
                benchmark::DoNotOptimize(b.data());
                benchmark::ClobberMemory();
            }
            auto t1 = std::chrono::steady_clock::now();
            samples.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / 2000);
        }
        std::sort(samples.begin(), samples.end());
        return samples[samples.size() / 2];
    }();
    return ns;
}

// The virtual clock with frames that never wait, the back buffer and every precalculated table.
inline void start_tables() {
    platform::clock_start(platform::ClockKind::virtual_time);
    platform::clock_set_frame_rate(0); // the display copy never waits
    if (!angle_map) angle_map = static_cast<uint8_t*>(std::calloc(ANGLE_MAP_BYTES, 1));
    if (!depth_map) depth_map = static_cast<uint8_t*>(std::calloc(DEPTH_MAP_BYTES, 1));
    if (!back_buffer) back_buffer = static_cast<uint8_t*>(std::calloc(BACK_BUFFER_BYTES, 1));
    build_tables();
}

// Call after the timed loop: adds ns_per_frame and x_frame_copy counters.
inline void report_frames(benchmark::State& state) {
    double frames = static_cast<double>(state.iterations());
    const auto per_time = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
    // A rate counter inverted is elapsed / value: ns per frame, and frame copies per frame.
    state.counters["ns_per_frame"] = benchmark::Counter(frames * 1e-9, per_time);
    state.counters["x_frame_copy"] = benchmark::Counter(frames * frame_copy_ns() * 1e-9, per_time);
}

} // namespace bench
