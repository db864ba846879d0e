// One tunnel frame into a frame buffer, the centre wandering as in the objects scene's finale.
#include "bench_support.h"

#include "effects/tables.h"
#include "effects/tunnel.h"
#include "screen/screen.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

static void BM_TunnelFrame(benchmark::State& state) {
    if (!angle_map) angle_map = static_cast<uint8_t*>(std::calloc(ANGLE_MAP_BYTES, 1));
    if (!depth_map) depth_map = static_cast<uint8_t*>(std::calloc(DEPTH_MAP_BYTES, 1));
    build_tables();
    std::vector<uint8_t> source(FRAME_BYTES), frame(FRAME_BYTES);
    for (int i = 0; i < FRAME_BYTES; ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 320);
    uint32_t phase = 0, step = 0;
    for (auto _ : state) {
        phase += 960;
        // The centre row decides how many rows are computed: 100 (half) to 0 (all).
        const int16_t cy = static_cast<int16_t>(state.range(0) ? 100 + (step % 81) - 40 : 100);
        const int16_t cx = static_cast<int16_t>(state.range(0) ? 160 + (step % 201) - 100 : 160);
        ++step;
        draw_mirrored_tunnel(cx, cy, source.data(), frame.data(), phase, depth_map, angle_map);
        benchmark::ClobberMemory();
    }
    bench::report_frames(state);
}
BENCHMARK(BM_TunnelFrame)->Arg(0)->Arg(1);
