// The music position that times every scene.
#pragma once
#include "control/music_kit.h"

#include <cstdint>

extern uint32_t music_position; // order-list index playing
extern uint32_t music_row;      // row of the pattern playing, 0..63
extern PlayStatus music_status; // the kit's play status, as the last poll found it

// Copies the kit's play status (position, then row); a kit error is fatal. A wait through which
// the music has come back round twice can never end: the show stops there as on a music error.
void poll_music();

// Names what the scene waits for from its next poll on (printf-style), for the line that ends
// the show if the music never gets there. A scene that names none waits, for this purpose, from
// its first poll to its end.
void begin_music_wait(const char* format, ...) __attribute__((format(printf, 1, 2)));
