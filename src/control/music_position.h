// The music position that times every scene.
#pragma once
#include <cstdint>

extern uint32_t music_position; // order-list index playing
extern uint32_t music_row;      // row of the pattern playing, 0..63

// Copies the kit's play status (position, then row); a kit error is fatal.
void poll_music();
