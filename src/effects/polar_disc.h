// The polar disc: a wobbling disc at (240, 89), textured by distance and angle.
#pragma once
#include <cstdint>

constexpr int DISC_CENTRE_X = 240;
constexpr int DISC_CENTRE_Y = 89;
// The only rectangle ever written: columns 100..319, rows 0..178.
constexpr int DISC_FIRST_COLUMN = 100;
constexpr int DISC_LAST_ROW = 178;

// The frame's bend of the edge terms: cosine256[(t >> 1) & 255] >> 3, in -32..32.
int32_t polar_disc_bend(uint32_t t);

// Draws the disc for time t into back_buffer over what it holds. The texture is
// effect_picture's pixels read flat as u + 512 x v (u 0..255, v 1..127): rows travel outward
// as t grows, columns follow 4 x the angle plus the screen column.
void draw_polar_disc(uint32_t t);
