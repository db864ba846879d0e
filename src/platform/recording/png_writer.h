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

// A pixel's shape as pHYs says it: pixels per unit across and down.
struct PixelAspect {
    uint32_t across = 1, down = 1;
};
// The text screen's 720x400 shown at 4:3: each pixel 20 wide by 27 high.
constexpr PixelAspect TEXT_PIXEL_ASPECT{27, 20};
bool write_indexed_png(const std::string& path, std::span<const uint8_t> pixels, int width,
                       int height, std::span<const uint8_t, 768> dac6, PixelAspect aspect);

// An RGB PNG (3 bytes a pixel, row-major): the display through the display-side filters.
bool write_rgb_png(const std::string& path, std::span<const uint8_t> rgb, int width, int height,
                   bool pixel_aspect_5_6);

} // namespace platform
