// The recorder's scaler: the display through the DAC into the frames of a video file.
#include "bench_support.h"
#include "platform/machine/video.h"
#include "platform/recording/scaler.h"

#include <array>

namespace {

struct Source {
    std::array<uint8_t, VIDEO_BYTES> pixels{};
    std::array<uint8_t, 768> dac{};
    Source() {
        for (int i = 0; i < VIDEO_BYTES; ++i) pixels[i] = static_cast<uint8_t>(i * 31 + i / 320);
        for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>(i % 64);
    }
};

// Arguments: output width and height, layout (0 bgr0, 1 yuv420p).
void BM_ScaleFrame(benchmark::State& state) {
    static const Source source;
    auto layout = state.range(2) ? platform::PixelLayout::yuv420p : platform::PixelLayout::bgr0;
    platform::FrameScaler scaler(
        {VIDEO_WIDTH, VIDEO_HEIGHT},
        {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))}, layout);
    std::vector<uint8_t> out(scaler.bytes());
    for (auto _ : state) {
        scaler.scale(source.pixels, source.dac, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    bench::report_frames(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(out.size()));
}

} // namespace

BENCHMARK(BM_ScaleFrame)
    ->Args({320, 200, 0})
    ->Args({1280, 1000, 0})
    ->Args({1440, 1080, 0})
    ->Args({1440, 1080, 1});
