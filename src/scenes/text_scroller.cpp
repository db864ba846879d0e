// The text scroller: lines rise one row a frame over a warped, refracted picture, then a fade.
#include "scenes/text_scroller.h"

#include "assets/data_file.h"
#include "assets/glyph_text.h"
#include "assets/pcx.h"
#include "control/demo_sequence.h"
#include "effects/remap.h"
#include "effects/tables.h"
#include "platform/machine/data_files.h"
#include "platform/machine/keys.h"
#include "platform/machine/system.h"
#include "platform/machine/video.h"
#include "scenes/scenes.h"
#include "screen/screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int LINE_BUFFER = 256;
constexpr int LINE_CHARS = 254;
constexpr int32_t FRAMES_PER_LINE = 24; // a line every 24 rows of scroll
constexpr int32_t TAIL_FRAMES = 96;     // shown after the text has run out
constexpr int32_t NEW_LINE_ROW = 200;   // top row of a new line in text_layer
constexpr size_t MAP_BYTES = DISPLACEMENT_MAP_ENTRIES * sizeof(uint16_t);

// The scene's own maps: a tunnel warp followed by the ripples. Allocated once, like every
// table of the show, and never changed.
uint16_t* scroller_map_a = nullptr;
uint16_t* scroller_map_b = nullptr;

// The scene cannot go on: text mode, one keystroke, and the show ends as on Esc whatever the
// key.
[[noreturn]] void cannot_go_on(const char* message) {
    set_display_mode(VIDEO_MODE_TEXT);
    if (message) std::printf("%s", message);
    std::fflush(stdout);
    check_abort_key();
    abort_show();
}

template <typename T> T* allocate_once(T*& slot, size_t bytes) {
    if (!slot) slot = static_cast<T*>(std::malloc(bytes));
    return slot;
}

// Each screen pixel takes the pixel k = value >> 4 rows down and columns left (values above 20)
// or k rows up and columns right (up to 20); in place, in increasing order, so the upward ones
// see pixels already refracted. A source outside the frame leaves the pixel as it is.
void refract(uint8_t* frame, const uint8_t* refraction) {
    int32_t shift[256];
    for (int v = 0; v < 256; ++v) shift[v] = (v > 20 ? 319 : -319) * (v >> 4);
    auto checked = [&](int32_t first, int32_t last) {
        for (int32_t i = first; i < last; ++i) {
            const int32_t from = i + shift[refraction[i]];
            if (static_cast<uint32_t>(from) < static_cast<uint32_t>(FRAME_BYTES))
                frame[i] = frame[from];
        }
    };
    // Only the first and last 15 x 319 pixels can reach outside the frame.
    constexpr int32_t REACH = 15 * 319;
    checked(0, REACH);
    for (int32_t i = REACH; i < FRAME_BYTES - REACH; ++i)
        frame[i] = frame[i + shift[refraction[i]]];
    checked(FRAME_BYTES - REACH, FRAME_BYTES);
}

// The text's non-zero pixels over the frame.
void overlay_text(uint8_t* frame, const uint8_t* layer) {
    for (int i = 0; i < FRAME_BYTES; ++i) frame[i] = layer[i] ? layer[i] : frame[i]; // vectorises
}

} // namespace

void compose_scroller_frame(const uint8_t* background, const uint8_t* refraction, uint32_t offset,
                            const uint16_t* map_a, const uint16_t* map_b) {
    // Up one row; row 226 keeps what it holds.
    std::memmove(text_layer, text_layer + 320, TEXT_LAYER_BYTES - 320);
    copy_frame(back_buffer, background);
    remap_band(offset, map_a, map_b, 0, 200); // the whole frame, no border rows
    refract(back_buffer, refraction);
    overlay_text(back_buffer, text_layer);
}

void run_text_scroller_scene() {
    clear_display();
    effect_picture = load_picture_row(REMAP_PIC);
    backdrop_picture = load_picture_row(SCROLLER_PIC);
    glyph_picture = load_picture_row(GLYPH_PIC);
    const char* const missing = "Not enough memory / picture not found\n";
    if (!effect_picture || !backdrop_picture || !glyph_picture) cannot_go_on(missing);
    // Both palettes are uploaded; a picture without one is as good as missing.
    if (!picture_has_palette(effect_picture, REMAP_PIC) ||
        !picture_has_palette(glyph_picture, GLYPH_PIC))
        cannot_go_on(missing);

    std::FILE* text = platform::open_show_file(DATA_FILE_NAME, "rb");
    if (!text) {
        std::printf("demo.txt\n");
        program_exit(1);
    }
    std::fseek(text, SCROLL_TEXT.start, SEEK_SET);

    // The font's 16 colours, then the warped picture's 240.
    Palette palette;
    std::memcpy(palette.rgb, glyph_picture->palette->rgb, 48);
    std::memcpy(palette.rgb + 48, effect_picture->palette->rgb + 48, 768 - 48);
    set_palette(&palette);

    if (!allocate_once(text_layer, TEXT_LAYER_BYTES)) cannot_go_on(nullptr);
    std::memset(text_layer, 0, TEXT_LAYER_BYTES);
    remap_source = effect_picture->pixels;
    if (!allocate_once(scroller_map_a, MAP_BYTES) || !allocate_once(scroller_map_b, MAP_BYTES))
        cannot_go_on(nullptr);
    build_tunnel_map(scroller_map_a);
    build_ripple_map(scroller_map_b);

    char line[LINE_BUFFER];
    int32_t frame = 1;
    bool lines_remain = true;
    int32_t tail = 0;
    uint32_t step = 127035; // 63,035 from the first frame on: back 965 pixels a frame
    uint32_t offset = 0;
    bool running = true;
    while (running) {
        if (frame % FRAMES_PER_LINE == 0 && lines_remain) {
            if (std::feof(text) || !std::fgets(line, LINE_CHARS + 1, text)) {
                lines_remain = false;
                tail = 0;
            } else {
                draw_text(line, 1, NEW_LINE_ROW, TEXT_LAYER, nullptr);
            }
        }
        step %= MAP_WRAP;
        offset = (offset + step) % MAP_WRAP;
        compose_scroller_frame(effect_picture->pixels, backdrop_picture->pixels, offset,
                               scroller_map_a, scroller_map_b);
        tail += 1;
        if (tail >= TAIL_FRAMES && !lines_remain) running = false;
        copy_to_display(back_buffer);
        frame += 1;
        if (key_waiting()) check_abort_key();
    }

    std::fclose(text);
    fade_to_black(&palette, 12); // over the last frame shown
}
