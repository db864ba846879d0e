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

// Times the greetings frame through remap_band_composed and through remap_band, with the rest of
// the loop identical so that the two results can be compared. One picture serves as both the
// background and the remap source.
struct GreetingsMaps {
    std::vector<uint16_t> tunnel = std::vector<uint16_t>(DISPLACEMENT_MAP_ENTRIES);
    std::vector<uint16_t> ripple = std::vector<uint16_t>(DISPLACEMENT_MAP_ENTRIES);
    std::vector<uint8_t> picture = std::vector<uint8_t>(FRAME_BYTES);
    GreetingsMaps() {
        bench::start_tables();
        build_tunnel_map(tunnel.data());
        build_ripple_map(ripple.data());
        // The pattern stays within 16 to 255: row 3, column 5 gives 3 ^ 5 = 6, so the pixel is 22.
        for (int i = 0; i < FRAME_BYTES; ++i)
            picture[i] = static_cast<uint8_t>(16 + ((i / 320) ^ (i % 320)) % 240);
    }
};

template <bool COMPOSED> void greetings_frame(benchmark::State& state) {
    // Static, so the maps are built once per instantiation however often the library calls the
    // function, and remap_source still points at live memory after it returns.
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
