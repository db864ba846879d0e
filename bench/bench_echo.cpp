// One echo frame: clear, four shifted quarter-value copies, the display copy (no frame wait).
#include "bench_support.h"
#include "effects/echo.h"
#include "platform/machine/clock.h"
#include "screen/screen.h"

#include <vector>

// Times the echo effect in a buffer of its own: each pass clears the frame, adds one synthetic
// picture to it at four fixed offsets, and copies the sum to the display. The clear has to come
// first, or the copies would build up from pass to pass.
static void BM_EchoFrame(benchmark::State& state) {
    platform::clock_reset_for_tests();
    platform::clock_set_frame_rate(0);
    std::vector<uint8_t> frame(BACK_BUFFER_BYTES, 0), picture(65536);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + i / 320);
    const int32_t offsets[4][2] = {{-52, 0}, {17, 0}, {-3, 40}, {51, -37}};
    for (auto _ : state) {
        clear_frame(frame.data());
        for (const auto& o : offsets) add_shifted_picture(o[0], o[1], frame.data(), picture.data());
        copy_to_display(frame.data());
        benchmark::ClobberMemory();
    }
    bench::report_frames(state);
}
BENCHMARK(BM_EchoFrame);
