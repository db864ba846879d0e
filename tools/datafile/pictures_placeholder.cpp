// Placeholder pictures for the rows whose scenes have not drawn their own yet.
#include "datafile/image.h"

#include <cmath>
#include <numbers>

namespace content {

namespace {

// Chrome on violet: shared by the objects' tunnel and their environment map.
void chrome_palette(Image& im) {
    im.ramp(0, 127, {8, 0, 24}, {120, 60, 200});
    im.ramp(128, 255, {124, 66, 204}, {255, 255, 255});
}

uint8_t wave(double phase, int lo, int hi) {
    return static_cast<uint8_t>(lo + (hi - lo) * (0.5 + 0.5 * std::sin(phase)));
}

} // namespace

// Rings across the rows and stripes across the columns, both whole periods, so it tiles.
Image objects_picture() {
    Image im(320, 200);
    chrome_palette(im);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            double p = 2 * std::numbers::pi;
            int v = wave(p * y / 50, 8, 120) + ((x / 40 + y / 25) % 2 ? 40 : 0);
            im.at(x, y) = static_cast<uint8_t>(v);
        }
    return im;
}

// A radial highlight: bright in the middle (facing the viewer), dark at the rim.
Image mesh_texture() {
    Image im(256, 256);
    chrome_palette(im);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            double d = std::hypot(x - 127.5, y - 127.5) / 128.0;
            im.at(x, y) =
                static_cast<uint8_t>(std::clamp(255 - static_cast<int>(d * 255) / 4 * 4, 0, 255));
        }
    return im;
}

// Sea-green ramps over 16..254; 255 stays white for the band borders.
Image remap_picture() {
    Image im(320, 200);
    im.ramp(16, 254, {0, 40, 40}, {160, 255, 220});
    im.ramp(255, 255, {255, 255, 255}, {255, 255, 255});
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            double p = 2 * std::numbers::pi;
            im.at(x, y) = static_cast<uint8_t>(wave(p * y / 50.0, 16, 200) + (x / 64 % 2) * 32);
        }
    return im;
}

Image greetings_picture() {
    Image im(320, 200);
    im.ramp(0, 255, {0, 30, 40}, {200, 255, 230});
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            im.at(x, y) = static_cast<uint8_t>((x / 40 * 40 + y * 2) * 255 / 719);
    return im;
}

// No glyphs yet: transparent, with the font's 15 colours in the palette.
Image glyph_picture() {
    Image im(320, 200);
    im.ramp(1, 15, {60, 60, 80}, {255, 255, 255});
    return im;
}

// All zeros: every pixel keeps its place.
Image scroller_picture() {
    Image im(320, 200);
    im.ramp(0, 15, {0, 0, 0}, {255, 255, 255});
    return im;
}

} // namespace content
