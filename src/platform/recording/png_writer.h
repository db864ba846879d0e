// Indexed PNG files of the display: screenshots and frame dumps.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace platform {

// Writes an 8-bit indexed PNG: `pixels` row-major (width x height indices), the palette from
// the 6-bit DAC scaled to 8 bits. With `pixel_aspect_5_6` a pHYs chunk says each pixel is 5
// wide by 6 high, so viewers show 320x200 at 4:3. False on any error (the file may be partial).
bool write_indexed_png(const std::string& path, std::span<const uint8_t> pixels, int width,
                       int height, std::span<const uint8_t, 768> dac6, bool pixel_aspect_5_6);

} // namespace platform
