// Placeholder pictures for the rows whose scenes have not drawn their own yet.
#include "datafile/image.h"

#include <cmath>
#include <numbers>

namespace content {

namespace {

// Dusk over green ground: shared by the tree's background and its texture.
void dusk_palette(Image& im) {
    im.ramp(0, 63, {20, 10, 50}, {240, 130, 90});   // sky, top to horizon
    im.ramp(64, 127, {10, 40, 10}, {120, 200, 60}); // grass
    im.ramp(128, 191, {30, 16, 8}, {170, 110, 60}); // bark
    im.ramp(192, 255, {170, 110, 60}, {255, 240, 200});
}

uint8_t wave(double phase, int lo, int hi) {
    return static_cast<uint8_t>(lo + (hi - lo) * (0.5 + 0.5 * std::sin(phase)));
}

} // namespace

// Grass in the upper half, bark in the lower, in soft bands.
Image tree_texture() {
    Image im(256, 256);
    dusk_palette(im);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            double p = 2 * std::numbers::pi;
            im.at(x, y) = y < 128 ? wave(p * (x + y) / 64, 70, 120) : wave(p * x / 32, 140, 200);
        }
    return im;
}

// Sky bands above a grass horizon.
Image tree_picture() {
    Image im(320, 200);
    dusk_palette(im);
    for (int y = 0; y < 200; ++y)
        im.fill_rect(0, y, 320, y + 1,
                     static_cast<uint8_t>(y < 140 ? y * 63 / 140 : 64 + (y - 140) / 2));
    return im;
}

} // namespace content
