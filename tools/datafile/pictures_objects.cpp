// The objects scene's pictures: the chrome environment map and the violet tunnel it shares a
// palette with.
#include "datafile/image.h"

#include <cmath>
#include <numbers>

namespace content {

namespace {

constexpr int CHROME_LAST = 127; // 0..127: chrome, near black through lavender to white

// 128..191: the tunnel's violets. The plates and their faint glow bands keep one low green and
// differ in red and blue only, so their brightness steps stay small even when the scene's last
// bars lift every colour towards white (green weighs most in luminance).
constexpr int SEAM = 128;                            // the dark seams between plates
constexpr int PLATE_FIRST = 129, PLATE_LAST = 144;   // a violet plate, far edge to near edge
constexpr int INDIGO_FIRST = 145, INDIGO_LAST = 160; // every other plate, as bright but bluer
constexpr int GLOW_FIRST = 161, GLOW_LAST = 172;     // faint violet bands across plates
constexpr int RAIL_FIRST = 173, RAIL_LAST = 191;     // the bright rails along the tunnel

// Silver chrome and violet. Every pixel of both pictures stays below 192, so a lone pixel
// costs one byte.
void chrome_palette(Image& im) {
    im.ramp(0, 40, {6, 4, 18}, {56, 50, 100});
    im.ramp(40, 84, {56, 50, 100}, {172, 172, 218});
    im.ramp(84, 112, {172, 172, 218}, {236, 238, 255});
    im.ramp(112, CHROME_LAST, {236, 238, 255}, {255, 255, 255});
    im.ramp(SEAM, SEAM, {12, 8, 36}, {12, 8, 36});
    im.ramp(PLATE_FIRST, PLATE_LAST, {64, 12, 120}, {100, 12, 176});
    im.ramp(INDIGO_FIRST, INDIGO_LAST, {48, 12, 128}, {76, 12, 200});
    im.ramp(GLOW_FIRST, GLOW_LAST, {104, 12, 184}, {120, 12, 216});
    im.ramp(RAIL_FIRST, RAIL_LAST, {168, 88, 236}, {240, 206, 255});
    im.ramp(192, 255, {240, 206, 255}, {255, 255, 255});
}

uint8_t chrome(double brightness) {
    return static_cast<uint8_t>(std::lround(std::clamp(brightness, 0.0, 1.0) * CHROME_LAST));
}

uint8_t on_ramp(int first, int last, double level) {
    return static_cast<uint8_t>(first + std::lround(std::clamp(level, 0.0, 1.0) * (last - first)));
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
            im.at(x, y) = chrome(0.3 + 0.45 * std::min(1.0, sky * rim + glow + highlight * 0.75));
        }
    return im;
}

// Violet plates 16 columns by 50 rows with dark seams and bright rails: seen down the tunnel,
// the seams and rails run along it and the plates' edges are rings. Both periods divide the
// picture, so it tiles; the columns also repeat every 64, where the tunnel's offsets jump.
//
// Safe to watch: every screen pixel runs down a whole column of the picture in about a second
// (three rows a frame), and near the screen's edges one row covers a wide band, so whole
// regions take each row's brightness together. Seams, plates and the faint bands of three
// plates therefore stay within one small step of relative luminance (< 0.1), the rails run
// unbroken, and only the first plate of each column carries a chrome band: one bright ring
// passes the eye a second, not four.
Image objects_picture() {
    constexpr int PLATE_ROWS = 50, BAND_FIRST = 30, BAND_ROWS = 8;
    Image im(320, 200);
    chrome_palette(im);
    for (int y = 0; y < 200; ++y) {
        const int row = y % PLATE_ROWS;
        const bool chrome_band = y < PLATE_ROWS;
        const bool band = row >= BAND_FIRST && row < BAND_FIRST + BAND_ROWS;
        const double shape = std::sin(std::numbers::pi * (row - BAND_FIRST + 0.5) / BAND_ROWS);
        for (int x = 0; x < 320; ++x) {
            const int column = x % 16;
            uint8_t p;
            if (column == 0)
                p = SEAM;
            else if (band && chrome_band && column >= 5 && column < 11)
                p = chrome(0.35 + 0.27 * shape);
            else if (column == 1)
                p = on_ramp(RAIL_FIRST, RAIL_LAST, 0.6);
            else if (row < 2)
                p = SEAM;
            else if (band)
                p = on_ramp(GLOW_FIRST, GLOW_LAST, shape);
            else
                p = x / 16 % 2 == 0 ? on_ramp(PLATE_FIRST, PLATE_LAST, 1.0 - (row - 2) / 47.0)
                                    : on_ramp(INDIGO_FIRST, INDIGO_LAST, 1.0 - (row - 2) / 47.0);
            im.at(x, y) = p;
        }
    }
    return im;
}

} // namespace content
