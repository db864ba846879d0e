// One frame of the disc scene: the disc, the display copy and the background copy.
#include "bench_support.h"

#include "assets/pcx.h"
#include "effects/polar_disc.h"
#include "effects/tables.h"
#include "platform/machine/clock.h"
#include "screen/screen.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

static void BM_DiscFrame(benchmark::State& state) {
    bench::start_tables();

    // Rings and spokes of the kind the scene shows, over a banded background.
    std::vector<uint8_t> texels(65536), background(FRAME_BYTES);
    for (int i = 0; i < 65536; ++i)
        texels[i] = static_cast<uint8_t>(1 + ((i >> 9) & 63) / 2 + ((i >> 5) & 1) * 32);
    for (int i = 0; i < FRAME_BYTES; ++i) background[i] = static_cast<uint8_t>(64 + i / 320 / 4);
    Picture texture{5, 256, 256, nullptr, texels.data()};
    Picture* saved = effect_picture;
    effect_picture = &texture;

    uint32_t t = 0;
    copy_frame(back_buffer, background.data());
    for (auto _ : state) {
        t += 3;
        draw_polar_disc(t);
        copy_to_display(back_buffer);
        copy_frame(back_buffer, background.data());
        benchmark::ClobberMemory();
    }
    bench::report_frames(state);
    effect_picture = saved;
}
BENCHMARK(BM_DiscFrame);
