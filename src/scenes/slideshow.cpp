// The picture slideshow: a background, four pictures popping on in step with the rows, a fade.
#include "assets/pcx.h"
#include "control/music_position.h"
#include "platform/machine/system.h"
#include "scenes/scenes.h"
#include "screen/screen.h"

namespace {

// The scene cannot go on without its pictures: the loader has said why.
Picture* load_or_exit(const DataRow& row) {
    Picture* picture = load_picture_row(row);
    if (!picture) program_exit(1);
    return picture;
}

// Polls first, then tests: a wait whose row is already playing ends at once.
void wait_for_row_multiple_of_16() {
    begin_music_wait("a row that is a multiple of 16");
    do poll_music();
    while (music_row % 16 != 0);
}

void wait_for_row(uint32_t row) {
    begin_music_wait("row %u", row);
    do poll_music();
    while (music_row != row);
}

// The flash shows the screen as it was; the sprite lands once the colours are back.
void flash_and_draw(int32_t x, int32_t y) {
    flash_palette(slideshow_background->palette, 2);
    draw_sprite(x, y, effect_picture->width, effect_picture->height, effect_picture->pixels,
                display_memory());
}

} // namespace

void run_slideshow_scene() {
    slideshow_background = load_or_exit(SLIDE_BACKGROUND);
    effect_picture = load_or_exit(SLIDE_SPRITE_1);
    if (!picture_has_palette(slideshow_background, SLIDE_BACKGROUND)) program_exit(1);

    set_palette(slideshow_background->palette);
    clear_display();
    copy_to_display(slideshow_background->pixels);

    wait_for_row_multiple_of_16();
    flash_and_draw(10, 10);
    effect_picture = load_or_exit(SLIDE_SPRITE_2);

    wait_for_row_multiple_of_16();
    flash_and_draw(80, 55);
    effect_picture = load_or_exit(SLIDE_SPRITE_3);

    wait_for_row_multiple_of_16();
    flash_and_draw(200, 30);
    effect_picture = load_or_exit(SLIDE_SPRITE_4);

    // Always the first row of a pattern, whatever row the last wait ended on.
    wait_for_row(0);
    flash_and_draw(120, 100);

    wait_for_row(63);
    flash_palette(slideshow_background->palette, 2);

    fade_to_black(slideshow_background->palette, 3);
}
