// One greetings frame: background copy, the composed remap over the full band, display copy.
#include "bench_support.h"

#include "effects/remap.h"
#include "effects/tables.h"
#include "platform/machine/clock.h"
#include "screen/screen.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct GreetingsMaps {
    std::vector<uint16_t> tunnel = std::vector<uint16_t>(DISPLACEMENT_MAP_ENTRIES);
    std::vector<uint16_t> ripple = std::vector<uint16_t>(DISPLACEMENT_MAP_ENTRIES);
    std::vector<uint8_t> picture = std::vector<uint8_t>(FRAME_BYTES);
    GreetingsMaps() {
        platform::clock_start(platform::ClockKind::virtual_time);
        platform::clock_set_frame_rate(0); // the display copy never waits
        if (!angle_map) angle_map = static_cast<uint8_t*>(std::calloc(ANGLE_MAP_BYTES, 1));
        if (!depth_map) depth_map = static_cast<uint8_t*>(std::calloc(DEPTH_MAP_BYTES, 1));
        if (!back_buffer) back_buffer = static_cast<uint8_t*>(std::calloc(BACK_BUFFER_BYTES, 1));
        build_tables();
        build_tunnel_map(tunnel.data());
        build_ripple_map(ripple.data());
        for (int i = 0; i < FRAME_BYTES; ++i)
            picture[i] = static_cast<uint8_t>(16 + ((i / 320) ^ (i % 320)) % 240);
    }
};

template <bool COMPOSED> void greetings_frame(benchmark::State& state) {
    static GreetingsMaps maps;
    remap_source = maps.picture.data();
    uint32_t offset = 0;
    for (auto _ : state) {
        copy_frame(back_buffer, maps.picture.data());
        offset = (offset + 63035u) % MAP_WRAP;
        if (COMPOSED)
            remap_band_composed(offset, maps.tunnel.data(), maps.ripple.data(), 0, 200);
        else
            remap_band(offset, maps.tunnel.data(), maps.ripple.data(), 0, 200);
        copy_to_display(back_buffer);
        benchmark::ClobberMemory();
    }
    bench::report_frames(state);
}

} // namespace

static void BM_GreetingsFrameComposed(benchmark::State& state) {
    greetings_frame<true>(state);
}
BENCHMARK(BM_GreetingsFrameComposed);

static void BM_GreetingsFrameRemapBand(benchmark::State& state) {
    greetings_frame<false>(state);
}
BENCHMARK(BM_GreetingsFrameRemapBand);
