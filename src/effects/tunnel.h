// The mirrored tunnel: a picture seen down a tunnel around a movable centre.
#pragma once
#include <cstdint>

// Fills all of `target` (320x200) from the 320x200 `source`: pixel (x, y) at distance
// d = |cx - x| + dy x 320 from the centre reads source[angles[d] + depths[d] x 320 + phase],
// the sum taken modulo 65536 and folded below 64,000 once. Only the rows on one side of the
// centre are computed, each written a second time into its mirrored row; row 0 is where every
// mirror above the frame lands. A centre outside 0..319 x 0..199 is drawn as if at the nearest
// point inside.
void draw_mirrored_tunnel(int16_t cx, int16_t cy, const uint8_t* source, uint8_t* target,
                          uint32_t phase, const uint8_t* depths, const uint8_t* angles);
