// Window presenter: one 1280x960 present of a changing frame (needs a display; under a virtual
// one the present is paced by its vsync unless SDL_RENDER_VSYNC=0).
#include "bench_support.h"
#include "platform/desktop/window_view.h"
#include "platform/machine/display.h"
#include "platform/machine/options.h"
#include "platform/machine/sinks.h"
#include "platform/machine/video.h"

#include <cstdlib>

namespace {

void BM_WindowPresent1280x960(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    platform::Options o;
    o.scale = 4;
    auto sink = platform::make_window_sink(o);
    if (!sink) {
        state.SkipWithError("no window");
        return;
    }
    platform::display_add_sink(sink);
    bios_set_mode(VIDEO_MODE_GRAPHICS);
    for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>(i % 64);
    for (int i = 0; i < VIDEO_BYTES; ++i) video_memory[i] = static_cast<uint8_t>(i * 7);
    uint8_t shift = 0;
    for (auto _ : state) {
        video_memory[shift] = static_cast<uint8_t>(video_memory[shift] + 1);
        ++shift;
        platform::window_present_now();
    }
    bench::report_frames(state);
    sink.reset();
    platform::display_shutdown();
}
BENCHMARK(BM_WindowPresent1280x960)->Unit(benchmark::kMicrosecond);

} // namespace
