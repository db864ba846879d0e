// The additive echo: four quarter-value copies of a picture, converging as the pattern plays.
#pragma once
#include <cstdint>

// Adds (source >> 2) into `frame`, shifted right by dx and down by dy, modulo 256, no
// saturation. dx in -319..318 and dy in -199..198. Non-negative offsets leave the last column
// (319) and last row (199) undrawn.
void add_shifted_picture(int32_t dx, int32_t dy, uint8_t* frame, const uint8_t* pixels);

// One phase of the opening: draws effect_picture as four copies until the order position
// changes, then flashes to white on its palette (step 2). `angles` advance in place by
// `speeds` once per copy drawn; the radius falls from amplitude by amplitude / 64 per row.
// divisor is never 0.
void run_echo_phase(int32_t* angles, const int32_t* speeds, uint8_t move_x, uint8_t move_y,
                    int32_t amplitude, int32_t divisor);
