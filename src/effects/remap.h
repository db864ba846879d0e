// The displacement-map renderers: a band of the frame remapped through two maps and a scroll.
#pragma once
#include <cstdint>

// Pixels in a frame: the modulus of every map entry and scroll sum that indexes a 64,000-entry
// array.
constexpr uint32_t MAP_WRAP = 64000;

// The 64,000 pixels the renderers read; the scenes point it at a picture's pixels.
extern const uint8_t* remap_source;

// Rows top..bottom - 1 of back_buffer become remap_source[map_b[wrap(map_a[i])] mod 64,000],
// wrap(w) = (w + offset) mod 64,000. Row top - 1 (when top > 0) and row bottom (when bottom
// < 199) become colour 255; row 199 is never a border row. offset below 64,000,
// 0 <= top <= bottom <= 200.
void remap_band(uint32_t offset, const uint16_t* map_a, const uint16_t* map_b, int32_t top,
                int32_t bottom);
// The same band and borders, the maps composed first and the offset added last:
// remap_source[wrap(map_b[map_a[i] mod 64,000])].
void remap_band_composed(uint32_t offset, const uint16_t* map_a, const uint16_t* map_b, int32_t top,
                         int32_t bottom);
// Adds a ring ripple around (160, 100) to every entry (16-bit wrap): up to 10 pixels sideways,
// one sine period per 64 pixels of distance. Repeated calls add up.
void add_map_ripple(uint16_t* map);
