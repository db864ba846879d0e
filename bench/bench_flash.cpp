// The flash check and the flash limiter on one tick of a tunnel that changes every pixel (the
// worst case: the objects scene), against a frame copy.
#include "bench_support.h"

#include "effects/tables.h"
#include "effects/tunnel.h"
#include "platform/display/flash_check.h"
#include "platform/display/flash_limiter.h"
#include "screen/screen.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Tunnel frames from a picture of wide rings, and a grey ramp for a palette.
struct TunnelFrames {
    std::vector<uint8_t> source = std::vector<uint8_t>(FRAME_BYTES), frame = source;
    std::array<uint8_t, 768> palette{};
    uint32_t phase = 0;
    TunnelFrames() {
        if (!angle_map) angle_map = static_cast<uint8_t*>(std::calloc(ANGLE_MAP_BYTES, 1));
        if (!depth_map) depth_map = static_cast<uint8_t*>(std::calloc(DEPTH_MAP_BYTES, 1));
        build_tables();
        for (int i = 0; i < FRAME_BYTES; ++i) source[i] = static_cast<uint8_t>((i / 320) * 5);
        for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i / 3);
    }
    void next() {
        phase += 960;
        draw_mirrored_tunnel(160, 100, source.data(), frame.data(), phase, depth_map, angle_map);
    }
};

} // namespace

static void BM_FlashCheckTick(benchmark::State& state) {
    TunnelFrames t;
    platform::FlashAnalyser analyser(platform::VGA_REFRESH_HZ);
    for (auto _ : state) {
        state.PauseTiming();
        t.next();
        state.ResumeTiming();
        analyser.step_indexed(t.frame, t.palette);
        benchmark::ClobberMemory();
    }
    bench::report_frames(state);
}
BENCHMARK(BM_FlashCheckTick);

static void BM_FlashLimiterTick(benchmark::State& state) {
    TunnelFrames t;
    platform::FlashLimiter limiter(100);
    for (auto _ : state) {
        state.PauseTiming();
        t.next();
        state.ResumeTiming();
        limiter.step(t.frame, t.palette);
        benchmark::ClobberMemory();
    }
    bench::report_frames(state);
}
BENCHMARK(BM_FlashLimiterTick);
