// The music position: two words copied from the kit's play status.
#include "control/music_position.h"

#include "control/music_kit.h"
#include "platform/trace.h"

uint32_t music_position = 0;
uint32_t music_row = 0;

void poll_music() {
    PlayStatus status;
    int code = kit_get_play_status(&status);
    if (code != KIT_OK) kit_fatal_error(code);
    music_position = status.position;
    music_row = status.row;
    platform::trace_music(music_position, music_row);
}
