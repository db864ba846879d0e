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
