// The remap renderers and the ring ripple written as their rules read, one pixel at a time,
// with plain remainders: the tests' second computation.
#pragma once
#include "effects/tables.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace test {

inline void reference_band(bool composed, uint32_t offset, const uint16_t* a, const uint16_t* b,
                           int top, int bottom, const uint8_t* source, uint8_t* frame) {
    if (top != 0)
        for (int x = 0; x < 320; ++x) frame[(top - 1) * 320 + x] = 255;
    if (bottom < 199)
        for (int x = 0; x < 320; ++x) frame[bottom * 320 + x] = 255;
    for (int i = top * 320; i < bottom * 320; ++i) {
        if (composed)
            frame[i] = source[(b[a[i] % 64000] + offset) % 64000];
        else
            frame[i] = source[b[(a[i] + offset) % 64000] % 64000];
    }
}

inline void reference_ripple(uint16_t* map) {
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            int address = std::abs(y - 100) * 160 + std::abs(x - 160);
            // The table's layout, 160 entries a row, computed afresh.
            int tx = address % 160, ty = address / 160;
            int d = static_cast<int>(std::sqrt(static_cast<double>(tx * tx + ty * ty)));
            int k = (4 * d + 10) % 256;
            int product = wave_sine[k] * 10;
            int r = product >= 0 ? product / 256 : -((-product + 255) / 256); // toward -infinity
            map[y * 320 + x] = static_cast<uint16_t>((map[y * 320 + x] + r + 65536) % 65536);
        }
}

} // namespace test
