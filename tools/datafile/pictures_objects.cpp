// The objects scene's pictures: the chrome environment map and the violet tunnel it shares a
// palette with.
#include "datafile/image.h"

#include <cmath>
#include <numbers>

namespace content {

namespace {

constexpr int CHROME_LAST = 127;  // 0..127: chrome, near black through lavender to white
constexpr int VIOLET_FIRST = 128; // 128..191: the tunnel's violet plates
constexpr int VIOLET_LAST = 191;

// Silver chrome and violet. Every pixel of both pictures stays below 192, so a lone pixel
// costs one byte.
void chrome_palette(Image& im) {
    im.ramp(0, 40, {6, 4, 18}, {56, 50, 100});
    im.ramp(40, 84, {56, 50, 100}, {172, 172, 218});
    im.ramp(84, 112, {172, 172, 218}, {236, 238, 255});
    im.ramp(112, CHROME_LAST, {236, 238, 255}, {255, 255, 255});
    im.ramp(VIOLET_FIRST, 160, {10, 0, 28}, {88, 28, 158});
    im.ramp(160, 180, {88, 28, 158}, {168, 88, 236});
    im.ramp(180, VIOLET_LAST, {168, 88, 236}, {240, 206, 255});
    im.ramp(192, 255, {240, 206, 255}, {255, 255, 255});
}

uint8_t chrome(double brightness) {
    return static_cast<uint8_t>(std::lround(std::clamp(brightness, 0.0, 1.0) * CHROME_LAST));
}

uint8_t violet(double brightness) {
    return static_cast<uint8_t>(VIOLET_FIRST + std::lround(std::clamp(brightness, 0.0, 1.0) *
                                                           (VIOLET_LAST - VIOLET_FIRST)));
}

} // namespace

// A chrome ball as the objects reflect it: the row is the normal's y (row 0 faces up), the
// column its x. Sky above a bright horizon just below the middle, dark ground under it, a white
// highlight where the surface faces the viewer, darkening towards the rim.
Image mesh_texture() {
    Image im(256, 256);
    chrome_palette(im);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            double dx = (x - 127.5) / 128, dy = (y - 127.5) / 128;
            double d = std::min(1.0, std::hypot(dx, dy));
            double horizon = dy - 0.12 + 0.08 * dx * dx;
            double sky = horizon < 0 ? 0.62 + 0.3 * horizon : 0.22 - 0.1 * horizon;
            double glow = std::exp(-horizon * horizon * 220) * 0.35;
            double highlight = std::exp(-(d * d) / 0.05);
            double rim = 1 - 0.55 * std::pow(d, 3);
            im.at(x, y) = chrome(sky * rim + glow + highlight * 0.75);
        }
    return im;
}

// Violet plates 16 columns by 50 rows with dark seams: seen down the tunnel, the seams run
// along it and the plates' edges are rings. Both periods divide the picture, so it tiles; the
// columns also repeat every 64, where the tunnel's offsets jump.
//
// Safe to watch: every screen pixel runs down a whole column of the picture in about a second
// (three rows a frame), and near the screen's edges one row covers a wide band, so whole
// regions take each row's brightness together. Seams, plates and the faint chrome bands of
// three plates therefore stay within one small step of relative luminance (< 0.1), and only
// the first plate of each column carries a bright chrome band: one bright ring passes the eye
// a second, not four.
Image objects_picture() {
    constexpr int PLATE_ROWS = 50, BAND_FIRST = 30, BAND_ROWS = 8;
    Image im(320, 200);
    chrome_palette(im);
    for (int y = 0; y < 200; ++y) {
        const int row = y % PLATE_ROWS;
        const bool bright_band = y < PLATE_ROWS;
        for (int x = 0; x < 320; ++x) {
            const int column = x % 16;
            uint8_t p;
            const bool band = row >= BAND_FIRST && row < BAND_FIRST + BAND_ROWS;
            const double shape = std::sin(std::numbers::pi * (row - BAND_FIRST + 0.5) / BAND_ROWS);
            if (column == 0) {
                p = violet(0.04);
            } else if (band && bright_band) {
                p = chrome(0.35 + 0.6 * shape);
            } else if (column == 1) { // a bright rail, unbroken by seams and faint bands
                p = violet(0.9);
            } else if (row < 2) {
                p = violet(0.04);
            } else if (band) {
                p = chrome(0.3 + 0.11 * shape);
            } else if (row == 2) {
                p = violet(0.62);
            } else {
                int depth = row < BAND_FIRST ? row : row - BAND_ROWS;
                p = violet(0.59 - 0.24 * (depth - 3) / 39.0);
            }
            im.at(x, y) = p;
        }
    }
    return im;
}

} // namespace content
