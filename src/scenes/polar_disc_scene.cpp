// The polar disc scene: the wobbling disc over a still background for two order positions.
#include "scenes/scenes.h"

#include "assets/data_file.h"
#include "assets/pcx.h"
#include "control/demo_sequence.h"
#include "control/music_position.h"
#include "effects/polar_disc.h"
#include "platform/machine/keys.h"
#include "platform/machine/system.h"
#include "screen/screen.h"

void run_disc_scene() {
    effect_picture = load_picture_row(DISC_TEXTURE);
    backdrop_picture = load_picture_row(DISC_BACKGROUND);
    // The loader has said why; without either picture there is nothing to draw.
    if (backdrop_picture == nullptr || effect_picture == nullptr) program_exit(1);
    if (!picture_has_palette(backdrop_picture, DISC_BACKGROUND)) program_exit(1);

    set_palette(backdrop_picture->palette);
    copy_frame(back_buffer, backdrop_picture->pixels);
    clear_display();

    poll_music();
    const uint32_t end = music_position + 2;
    uint32_t t = 0;
    begin_music_wait("order position %u", end);
    do {
        t += 3;
        draw_polar_disc(t);
        copy_to_display(back_buffer);
        copy_frame(back_buffer, backdrop_picture->pixels); // erases the disc for the next frame
        if (key_waiting()) check_abort_key();
        poll_music();
    } while (music_position != end);

    fade_to_black(backdrop_picture->palette, 3);
}
