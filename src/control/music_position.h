// The music position that times every scene.
#pragma once
#include "control/music_kit.h"

#include <cstdint>

extern uint32_t music_position; // order-list index playing
extern uint32_t music_row;      // row of the pattern playing, 0..63
extern PlayStatus music_status; // the kit's play status, as the last poll found it

// Copies the kit's play status (position, then row); a kit error is fatal.
void poll_music();
