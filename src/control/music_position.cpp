// The music position: two words copied from the kit's play status.
#include "control/music_position.h"

#include "platform/machine/trace.h"

uint32_t music_position = 0;
uint32_t music_row = 0;
PlayStatus music_status{};

void poll_music() {
    int code = kit_get_play_status(&music_status);
    if (code != KIT_OK) kit_fatal_error(code);
    music_position = music_status.position;
    music_row = music_status.row;
    platform::trace_music(music_position, music_row);
}
