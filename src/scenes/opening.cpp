// The opening scene: echo phases of five pictures between title cards, timed by the patterns.
#include "scenes/scenes.h"

#include "assets/data_file.h"
#include "assets/pcx.h"
#include "control/music_position.h"
#include "effects/echo.h"
#include "platform/machine/system.h"
#include "screen/screen.h"

namespace {

// A picture the scene cannot do without: a failed load ends the show as a failure (the
// loader has already said why). Every opening picture's palette is uploaded.
Picture* load_or_exit(const DataRow& row) {
    Picture* picture = load_picture_row(row);
    if (!picture || !picture_has_palette(picture, row)) program_exit(1);
    return picture;
}

void wait_for_position_change(uint32_t start) {
    begin_music_wait("the order position after %u", start);
    do poll_music();
    while (music_position == start);
}

// A title card for one order position, then a fade to black. The keyboard is not read.
void show_still(const Picture* picture) {
    set_palette(picture->palette);
    poll_music();
    const uint32_t start = music_position;
    copy_to_display(picture->pixels);
    wait_for_position_change(start);
    fade_to_black(picture->palette, 8);
    clear_display();
}

} // namespace

void run_opening_scene() {
    // Shared by every phase: the copies carry on from where the last phase left them.
    int32_t echo_angles[4] = {0, 75, 145, 230};
    const int32_t echo_speeds[4] = {1, 2, 1, 2};

    effect_picture = load_or_exit(OPENING_PIC_1);
    set_palette(effect_picture->palette);
    run_echo_phase(echo_angles, echo_speeds, 1, 0, 256, 10); // sideways only

    effect_picture = load_or_exit(OPENING_PIC_2);
    set_palette(effect_picture->palette);
    run_echo_phase(echo_angles, echo_speeds, 0, 1, 256, 10); // up and down only

    clear_display();
    set_palette(effect_picture->palette);
    // The third picture is drawn under the second's palette until its own flash.
    effect_picture = load_or_exit(OPENING_PIC_3);
    backdrop_picture = load_or_exit(OPENING_PIC_4);
    run_echo_phase(echo_angles, echo_speeds, 1, 1, 128, 2);
    show_still(backdrop_picture);

    effect_picture = load_or_exit(OPENING_PIC_5);
    backdrop_picture = load_or_exit(OPENING_PIC_6);
    set_palette(effect_picture->palette);
    run_echo_phase(echo_angles, echo_speeds, 1, 1, 128, 2);
    show_still(backdrop_picture);

    effect_picture = load_or_exit(OPENING_PIC_7);
    backdrop_picture = load_or_exit(OPENING_PIC_8);
    set_palette(effect_picture->palette);
    run_echo_phase(echo_angles, echo_speeds, 1, 1, 128, 2);
    show_still(backdrop_picture);

    // The last card: shown through the next position, faded from its row 32.
    backdrop_picture = load_or_exit(OPENING_PIC_9);
    set_palette(backdrop_picture->palette);
    poll_music();
    const uint32_t start = music_position;
    copy_to_display(backdrop_picture->pixels);
    begin_music_wait("order position %u", start + 1);
    do poll_music();
    while (music_position != start + 1);
    begin_music_wait("row 32 of order position %u", start + 1);
    do poll_music();
    while (music_row < 32);
    fade_to_black(backdrop_picture->palette, 12);
    begin_music_wait("order position %u", start + 2);
    do poll_music();
    while (music_position != start + 2);
}
