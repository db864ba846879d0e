// The displacement-map renderers and the ring ripple: two lookups, an add and a compare a pixel.
#include "effects/remap.h"
#include "platform/machine/video.h"

#include "effects/tables.h"
#include "screen/screen.h"

#include <cstring>

const uint8_t* remap_source = nullptr;

namespace {

constexpr uint8_t BORDER_COLOUR = 255;

// (w + offset) mod 64,000 for w in 0..65,535: one compare against limit = 64,000 - offset.
// A sum of 128,000 or more (only for offsets above 62,464) needs the second subtraction.
template <bool SECOND_WRAP> uint32_t wrap(uint32_t w, uint32_t offset, uint32_t limit) {
    // Both candidates are formed first so the choice compiles to a conditional move: the
    // scroll makes the compare's outcome unpredictable.
    const uint32_t plain = w + offset;
    const uint32_t wrapped = w - limit;
    uint32_t sum = w >= limit ? wrapped : plain;
    if constexpr (SECOND_WRAP) {
        if (sum >= MAP_WRAP) sum -= MAP_WRAP;
    }
    return sum;
}

// A map entry reduced to an index into a 64,000-entry array.
uint32_t reduce(uint32_t w) {
    return w >= MAP_WRAP ? w - MAP_WRAP : w;
}

// The white rows above and below the band; row 199 never becomes one.
void draw_borders(int32_t top, int32_t bottom) {
    if (top != 0) std::memset(back_buffer + (top - 1) * SCREEN_WIDTH, BORDER_COLOUR, SCREEN_WIDTH);
    if (bottom < SCREEN_HEIGHT - 1)
        std::memset(back_buffer + bottom * SCREEN_WIDTH, BORDER_COLOUR, SCREEN_WIDTH);
}

template <bool SECOND_WRAP>
void remap_pixels(uint32_t offset, const uint16_t* map_a, const uint16_t* map_b, uint32_t first,
                  uint32_t end) {
    const uint32_t limit = MAP_WRAP - offset;
    const uint8_t* source = remap_source;
    uint8_t* target = back_buffer;
    for (uint32_t i = first; i < end; ++i)
        target[i] = source[reduce(map_b[wrap<SECOND_WRAP>(map_a[i], offset, limit)])];
}

template <bool SECOND_WRAP>
void remap_pixels_composed(uint32_t offset, const uint16_t* map_a, const uint16_t* map_b,
                           uint32_t first, uint32_t end) {
    const uint32_t limit = MAP_WRAP - offset;
    const uint8_t* source = remap_source;
    uint8_t* target = back_buffer;
    for (uint32_t i = first; i < end; ++i)
        target[i] = source[wrap<SECOND_WRAP>(map_b[reduce(map_a[i])], offset, limit)];
}

// The largest 16-bit entry plus the offset stays below 128,000 up to this offset.
constexpr uint32_t LAST_SINGLE_WRAP_OFFSET = 2 * MAP_WRAP - 1 - 65535;

} // namespace

void remap_band(uint32_t offset, const uint16_t* map_a, const uint16_t* map_b, int32_t top,
                int32_t bottom) {
    if (frame_unseen) return;
    draw_borders(top, bottom);
    const uint32_t first = static_cast<uint32_t>(top) * SCREEN_WIDTH;
    const uint32_t end = static_cast<uint32_t>(bottom) * SCREEN_WIDTH;
    if (offset <= LAST_SINGLE_WRAP_OFFSET)
        remap_pixels<false>(offset, map_a, map_b, first, end);
    else
        remap_pixels<true>(offset, map_a, map_b, first, end);
}

void remap_band_composed(uint32_t offset, const uint16_t* map_a, const uint16_t* map_b, int32_t top,
                         int32_t bottom) {
    if (frame_unseen) return;
    draw_borders(top, bottom);
    const uint32_t first = static_cast<uint32_t>(top) * SCREEN_WIDTH;
    const uint32_t end = static_cast<uint32_t>(bottom) * SCREEN_WIDTH;
    if (offset <= LAST_SINGLE_WRAP_OFFSET)
        remap_pixels_composed<false>(offset, map_a, map_b, first, end);
    else
        remap_pixels_composed<true>(offset, map_a, map_b, first, end);
}

// The distance is read linearly at |y - 100| x 160 + |x - 160|: column 0 lands on the first
// entry of the next table row, and row 0 on the table's extra rows.
void add_map_ripple(uint16_t* map) {
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        const int32_t ay = y < 100 ? 100 - y : y - 100;
        const uint8_t* distances = distance_table + ay * 160;
        uint16_t* row = map + y * SCREEN_WIDTH;
        for (int32_t x = 0; x < SCREEN_WIDTH; ++x) {
            const int32_t ax = x < 160 ? 160 - x : x - 160;
            const uint32_t k = (4u * distances[ax] + 10u) & 255u;
            const int32_t r = (wave_sine[k] * 10) >> 8; // arithmetic: -10..10
            row[x] = static_cast<uint16_t>(row[x] + static_cast<uint32_t>(r));
        }
    }
}
