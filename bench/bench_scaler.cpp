// The recorder's scaler: the display through the DAC into a large 32-bit frame.
#include "bench_support.h"
#include "platform/recording/scaler.h"

#include <array>

namespace {

// Times the expansion of a 320x200 indexed picture to 32-bit pixels, by FrameScaler and by a plain
// loop over the output. Both benchmarks fill their source the same way, and the plain loop runs at
// two of the scaler's sizes, so those pairs can be compared.
struct Source {
    std::array<uint8_t, VIDEO_BYTES> pixels{};
    platform::PaletteLut lut{};
    Source() {
        for (int i = 0; i < VIDEO_BYTES; ++i) pixels[i] = static_cast<uint8_t>(i * 31 + i / 320);
        // Gives each index a different colour value: entry 2 becomes 0x020406.
        for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint32_t>(i) * 0x010203u;
    }
};

// Arguments: output width and height.
void BM_ScaleFrame(benchmark::State& state) {
    static const Source source;
    platform::FrameScaler scaler(
        {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
    std::vector<uint32_t> out(scaler.pixel_count());
    for (auto _ : state) {
        scaler.scale(source.pixels, source.lut, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    bench::report_frames(state);
    // Counts output bytes, four per pixel: a 1280x960 frame adds 4,915,200.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(out.size() * sizeof out[0]));
}

// The per-pixel way, for comparison: every output pixel looks up its source and the palette.
void BM_ScaleFrameNaive(benchmark::State& state) {
    static const Source source;
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (auto _ : state) {
        // Integer division maps each output position back into the source: at 1280x960, y = 959
        // reads row 199 and x = 1279 reads column 319, so the last pixel stays inside the picture.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out[static_cast<size_t>(y) * w + x] =
                    source.lut[source.pixels[(y * 200 / h) * 320 + x * 320 / w]];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    bench::report_frames(state);
}

} // namespace

BENCHMARK(BM_ScaleFrame)
    ->Args({320, 200})
    ->Args({1280, 960})
    ->Args({1440, 1080})
    ->Args({1600, 1200});
BENCHMARK(BM_ScaleFrameNaive)->Args({1280, 960})->Args({1600, 1200});
