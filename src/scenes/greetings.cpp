// The greetings scene: a picture warped in a band that breathes with every pattern, text on
// every other order position, maps and renderer changed at each position, ten positions long.
#include "scenes/greetings.h"

#include "assets/glyph_text.h"
#include "assets/pcx.h"
#include "control/demo_sequence.h"
#include "control/music_position.h"
#include "effects/remap.h"
#include "effects/tables.h"
#include "platform/machine/keys.h"
#include "platform/machine/video.h"
#include "scenes/scenes.h"
#include "screen/screen.h"

#include <cstdio>
#include <cstring>

// Greetings to communities and crafts, each line as long as the layout was made for.
const GreetingText greeting_texts[] = {
    {0, "Greetings to:", 10, 10},
    {0, "trackers,", 50, 170},
    {0, "pixel folk,", 180, 120},
    {0, "musicians", 230, 60},
    {0, "all coders", 150, 150},
    {2, "sysops", 180, 70},
    {2, "DJs", 90, 150},
    {2, "gamers", 130, 110},
    {2, "makers", 20, 60},
    {2, "ascii art", 210, 140},
    {4, "you", 30, 90},
    {4, "swappers", 230, 60},
    {4, "All others who know us...", 40, 160},
    {6, "Personal greetings to:", 10, 10},
    {6, "night coders", 20, 60},
    {6, "poets", 210, 50},
    {6, "beatmaker", 180, 120},
    {6, "VJs!", 130, 90},
    {6, "voices", 90, 140},
    {6, "everyone who draws by hand!", 30, 175},
    {8, "Special thanks to:", 10, 10},
    {8, "testers", 150, 140},
    {8, "archivists", 30, 80},
    {8, "fans", 100, 100},
    {8, "admins", 140, 170},
    {8, "hosts", 250, 90},
    {8, "and you!", 30, 120},
};

namespace {

constexpr uint32_t LAST_STAGE = 10; // the fade-out; no frame is drawn in it
constexpr size_t MAP_BYTES = DISPLACEMENT_MAP_ENTRIES * sizeof(uint16_t);

void copy_map(uint16_t* target, const uint16_t* source) {
    std::memcpy(target, source, MAP_BYTES);
}

// Without its three pictures the scene cannot go on: the message in text mode, one keystroke,
// and the show ends as on Esc whatever the key.
[[noreturn]] void pictures_missing() {
    set_display_mode(VIDEO_MODE_TEXT);
    std::printf("Not enough memory / picture not found\n");
    std::fflush(stdout);
    check_abort_key();
    abort_show();
}

// Rows 0 and 63 warp the whole screen; rows 31 and 32 only the 14 rows 93..106.
int32_t band_top(uint32_t row) {
    return static_cast<int32_t>(row < 32 ? 3 * row : 3 * (63 - row));
}

void draw_stage_text(uint32_t stage) {
    for (const GreetingText& line : greeting_texts)
        if (line.stage == stage) draw_text(line.text, line.x, line.y, TEXT_AT, back_buffer);
}

// Maps, renderer, source and palette change as a stage begins; returns the new `composed`.
bool begin_stage(uint32_t stage, bool composed) {
    switch (stage) {
    case 1:
        copy_map(work_map_b, ripple_map);
        return true;
    case 2:
        add_map_ripple(work_map_a);
        return false;
    case 3:
        return true;
    case 4:
        remap_source = backdrop_picture->pixels;
        copy_map(work_map_a, ripple_map);
        copy_map(work_map_b, identity_map);
        set_palette(backdrop_picture->palette); // its entries 0..15 colour the glyphs now
        return false;
    case 5:
        copy_map(work_map_b, tunnel_map);
        return true;
    case 6:
        add_map_ripple(work_map_a);
        copy_map(work_map_b, ripple_map);
        return true;
    case 7:
        copy_map(work_map_a, swirl_map);
        return composed;
    case 8:
        copy_map(work_map_a, tunnel_map);
        add_map_ripple(work_map_a);
        copy_map(work_map_b, tunnel_map);
        return false;
    case 9:
        copy_map(work_map_a, tunnel_map);
        copy_map(work_map_b, ripple_map);
        for (int i = 0; i < 3; ++i) add_map_ripple(work_map_b);
        return true;
    default:
        return composed;
    }
}

} // namespace

void run_greetings_scene() {
    clear_display();
    effect_picture = load_picture_row(REMAP_PIC);
    backdrop_picture = load_picture_row(GREETINGS_PIC);
    glyph_picture = load_picture_row(GLYPH_PIC);
    if (!effect_picture || !backdrop_picture || !glyph_picture) pictures_missing();
    // Every palette is uploaded; a picture without one is as good as missing.
    if (!picture_has_palette(effect_picture, REMAP_PIC) ||
        !picture_has_palette(backdrop_picture, GREETINGS_PIC) ||
        !picture_has_palette(glyph_picture, GLYPH_PIC))
        pictures_missing();

    // The font's 16 colours, then the warped picture's 240.
    Palette first_palette;
    std::memcpy(first_palette.rgb, glyph_picture->palette->rgb, 48);
    std::memcpy(first_palette.rgb + 48, effect_picture->palette->rgb + 48, 768 - 48);
    set_palette(&first_palette);
    remap_source = effect_picture->pixels;

    poll_music();
    uint32_t last_position = music_position;
    begin_music_wait("the order position after %u", last_position);
    uint32_t stage = 0;
    bool composed = false;
    uint32_t offset = 0;
    uint32_t step = 127035; // 63,035 from the first frame on: back 965 pixels a frame
    bool running = true;
    while (running) {
        copy_frame(back_buffer, stage < 4 ? effect_picture->pixels : backdrop_picture->pixels);
        poll_music();
        const int32_t band = band_top(music_row);
        step %= MAP_WRAP;
        offset = (offset + step) % MAP_WRAP;
        if (composed)
            remap_band_composed(offset, work_map_a, work_map_b, band, 200 - band);
        else
            remap_band(offset, work_map_a, work_map_b, band, 200 - band);
        draw_stage_text(stage);
        copy_to_display(back_buffer);
        if (key_waiting()) check_abort_key();

        poll_music();
        if (music_position != last_position) {
            last_position = music_position;
            begin_music_wait("the order position after %u", last_position);
            ++stage;
            if (stage == LAST_STAGE) {
                fade_to_black(backdrop_picture->palette, 12); // over the last frame shown
                running = false;
            } else {
                composed = begin_stage(stage, composed);
            }
        }
    }
}
