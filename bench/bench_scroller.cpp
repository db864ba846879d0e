// One text scroller frame: layer scroll, background copy, remap, refraction, text overlay and
// the display copy.
#include "bench_support.h"

#include "assets/data_file.h"
#include "assets/glyph_text.h"
#include "assets/pcx.h"
#include "effects/remap.h"
#include "effects/tables.h"
#include "platform/machine/clock.h"
#include "scenes/text_scroller.h"
#include "screen/screen.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The default content's pictures and the scene's maps, a layer holding lines of text.
struct ScrollerFrame {
    std::vector<uint16_t> tunnel = std::vector<uint16_t>(DISPLACEMENT_MAP_ENTRIES);
    std::vector<uint16_t> ripple = std::vector<uint16_t>(DISPLACEMENT_MAP_ENTRIES);
    std::vector<uint8_t> layer = std::vector<uint8_t>(TEXT_LAYER_BYTES);
    Picture* background = nullptr;
    Picture* refraction = nullptr;
    ScrollerFrame() {
        bench::start_tables();
        build_tunnel_map(tunnel.data());
        build_ripple_map(ripple.data());
        const std::string data = std::string(ZELKMIRL_DATA_DIR) + "/" + DATA_FILE_NAME;
        background = load_picture(data.c_str(), REMAP_PIC.start, REMAP_PIC.end);
        refraction = load_picture(data.c_str(), SCROLLER_PIC.start, SCROLLER_PIC.end);
        if (!background || !refraction) std::abort();
        // Text-like rows: every other row of glyph ink, one line in every 24 rows.
        for (int i = 0; i < TEXT_LAYER_BYTES; ++i)
            layer[i] = (i / 320) % 24 < 20 && (i % 320) > 40 && (i % 320) < 280 && i % 3 == 0
                           ? static_cast<uint8_t>(1 + i % 15)
                           : 0;
    }
};

} // namespace

static void BM_ScrollerFrame(benchmark::State& state) {
    static ScrollerFrame frame;
    text_layer = frame.layer.data();
    remap_source = frame.background->pixels;
    uint32_t offset = 0;
    for (auto _ : state) {
        offset = (offset + 63035u) % MAP_WRAP;
        compose_scroller_frame(frame.background->pixels, frame.refraction->pixels, offset,
                               frame.tunnel.data(), frame.ripple.data());
        copy_to_display(back_buffer);
        benchmark::ClobberMemory();
    }
    text_layer = nullptr;
    bench::report_frames(state);
}
BENCHMARK(BM_ScrollerFrame);
