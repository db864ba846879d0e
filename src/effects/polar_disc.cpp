// The polar disc renderer: table lookups, shifts and compares only.
#include "effects/polar_disc.h"
#include "platform/machine/video.h"

#include "assets/pcx.h"
#include "effects/tables.h"
#include "screen/screen.h"

#include <algorithm>

namespace {

constexpr int TABLE_WIDTH = 160;                               // distance and angle tables
constexpr int MAX_AX = DISC_CENTRE_X - DISC_FIRST_COLUMN;      // 140: column 100
constexpr int MAX_AX_RIGHT = SCREEN_WIDTH - 1 - DISC_CENTRE_X; // 79: column 319

int32_t magnitude(int32_t d) {
    return d < 0 ? -d : d;
}

// The low 8 bits of a signed product index the 256-step tables (two's complement).
uint32_t low8(int32_t product) {
    return static_cast<uint32_t>(product) & 255u;
}

} // namespace

// The shift is arithmetic: -197 becomes -25.
int32_t polar_disc_bend(uint32_t t) {
    return cosine256[(t >> 1) & 255u] >> 3;
}

void draw_polar_disc(uint32_t t) {
    if (frame_unseen) return;
    const uint8_t* texture = effect_picture->pixels;
    const int32_t b = polar_disc_bend(t);
    const int32_t breathing = (cosine256[t & 255u] >> 5) + 130;

    // The horizontal edge term depends on |x - 240| and b only: once per column distance.
    int32_t horizontal_term[MAX_AX + 1];
    int32_t smallest_term = INT32_MAX;
    for (int32_t ax = 0; ax <= MAX_AX; ++ax) {
        horizontal_term[ax] = (wave_sine[low8(ax * (b + 60))] >> 5) + 35;
        smallest_term = std::min(smallest_term, horizontal_term[ax]);
    }

    uint8_t* row = back_buffer + DISC_CENTRE_X;
    int32_t angle_row = TABLE_WIDTH; // table row y + 1: the angle is measured from row 99
    for (int32_t dy = -DISC_CENTRE_Y; dy <= DISC_LAST_ROW - DISC_CENTRE_Y;
         ++dy, angle_row += TABLE_WIDTH, row += SCREEN_WIDTH) {
        const int32_t ay = magnitude(dy);
        const int32_t row_limit = breathing - ((cosine256[low8(ay * (b + 30))] >> 5) + 20);
        const uint8_t* distances = distance_table + ay * TABLE_WIDTH;
        const int8_t* angles = degree_angle_table + angle_row;
        // Distance grows with |x - 240|: no pixel at or past `reach` is inside on this row.
        const int32_t reach = row_limit - smallest_term;
        int32_t ax_end = 0;
        while (ax_end <= MAX_AX && distances[ax_end] < reach) ++ax_end;
        // Columns 240 - ax and 240 + ax share distance, edge test and ring row.
        for (int32_t ax = 0; ax < ax_end; ++ax) {
            const int32_t a = distances[ax];
            if (a >= row_limit - horizontal_term[ax]) continue;
            uint32_t v = (static_cast<uint32_t>(a) - t) & 127u; // rings travel outward
            if (v == 0) v = 1;
            const uint8_t* ring = texture + 512u * v;
            const int32_t spoke = 4 * angles[ax] + DISC_CENTRE_X;
            row[-ax] = ring[static_cast<uint32_t>(spoke - ax) & 255u];
            if (ax <= MAX_AX_RIGHT) row[ax] = ring[static_cast<uint32_t>(spoke + ax) & 255u];
        }
    }
}
