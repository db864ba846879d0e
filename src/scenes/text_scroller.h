// The text scroller's picture of one frame, shared by the scene and its benchmark.
#pragma once
#include <cstdint>

// Scrolls text_layer up one row, then builds back_buffer: the background copied, warped whole
// through map_a and map_b at offset (remap_source already set), refracted in place through the
// 64,000 pixels of `refraction`, and the layer's non-zero pixels on top.
void compose_scroller_frame(const uint8_t* background, const uint8_t* refraction, uint32_t offset,
                            const uint16_t* map_a, const uint16_t* map_b);
