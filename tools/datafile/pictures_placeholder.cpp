// Placeholder pictures for the rows whose scenes have not drawn their own yet.
#include "datafile/image.h"

#include <cmath>
#include <numbers>

namespace content {

namespace {

uint8_t wave(double phase, int lo, int hi) {
    return static_cast<uint8_t>(lo + (hi - lo) * (0.5 + 0.5 * std::sin(phase)));
}

} // namespace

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
