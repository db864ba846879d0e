// The music position: two words copied from the kit's play status, and the watch on waits that
// the music can never end.
#include "control/music_position.h"

#include "platform/machine/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

uint32_t music_position = 0;
uint32_t music_row = 0;
PlayStatus music_status{};

namespace {

// The wait being watched: what it is for, the scene it belongs to, and the music's time at its
// first poll (negative until then).
char wait_description[96] = "the music";
char wait_scene[32] = "";
double wait_started = -1.0;

// Within two passes of the song every row the music will ever play again has sounded twice
// during the wait, so whatever the scene waits for never comes.
void check_wait_can_end() {
    const char* scene = platform::current_scene();
    if (std::strncmp(scene, wait_scene, sizeof wait_scene) != 0) {
        std::snprintf(wait_scene, sizeof wait_scene, "%s", scene);
        std::snprintf(wait_description, sizeof wait_description, "the music");
        wait_started = -1.0;
    }
    if (wait_started < 0.0) {
        wait_started = music_status.time;
        return;
    }
    if (music_status.time - wait_started >= 2.0 * music_status.song_length)
        kit_fatal_wait(wait_scene, wait_description);
}

} // namespace

void begin_music_wait(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(wait_description, sizeof wait_description, format, arguments);
    va_end(arguments);
    std::snprintf(wait_scene, sizeof wait_scene, "%s", platform::current_scene());
    wait_started = -1.0;
}

void poll_music() {
    int code = kit_get_play_status(&music_status);
    if (code != KIT_OK) kit_fatal_error(code);
    music_position = music_status.position;
    music_row = music_status.row;
    platform::trace_music(music_position, music_row);
    check_wait_can_end();
}
