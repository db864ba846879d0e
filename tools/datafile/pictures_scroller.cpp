// The scroller's refraction picture (never shown): glass lenses and a rippled band.
#include "datafile/image.h"

#include <algorithm>
#include <cmath>

namespace content {
namespace {

constexpr double PI = 3.141592653589793;

struct Lens {
    double cx, cy, radius, depth; // depth: the shift at the centre, in rows and columns
};

constexpr Lens LENSES[] = {
    {70, 58, 44, 12}, {246, 92, 52, 14}, {138, 158, 34, 9}, {300, 182, 26, 7}, {20, 150, 22, 6},
};

// The value for a shift of k rows down and k columns left: k in the high nibble and a low
// nibble that keeps every value above 20 (values up to 20 would shift upwards).
uint8_t shift_value(int k) {
    return k <= 0 ? 0 : static_cast<uint8_t>(16 * k + 8);
}

// The largest shift that keeps pixel (x, y)'s source, i + 319 k, inside the frame.
int max_shift(int x, int y) {
    return std::min(15, (63999 - (y * 320 + x)) / 319);
}

// Shifts rounded to multiples of `quantum` (1 as made; coarser when the row must shrink).
Image make_refraction(int quantum) {
    Image im(320, 200);
    im.ramp(0, 255, {0, 0, 0}, {255, 255, 255});
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            double k = 0;
            // A hemisphere of glass: deepest in the middle, falling to nothing at the rim.
            for (const Lens& l : LENSES) {
                double d = std::hypot(x - l.cx, (y - l.cy) * 1.2) / l.radius;
                if (d < 1) k = std::max(k, l.depth * std::sqrt(1 - d * d));
            }
            // Rippled glass across the middle rows.
            if (y >= 96 && y < 120) {
                double edge = std::sin(PI * (y - 96) / 24.0);
                k = std::max(k, edge * (3.0 + 2.5 * std::sin(2 * PI * x / 48.0 + y / 5.0)));
            }
            int shift = static_cast<int>(std::lround(k / quantum)) * quantum;
            im.at(x, y) = shift_value(std::min(shift, max_shift(x, y)));
        }
    return im;
}

} // namespace

Image scroller_picture() {
    Image im = make_refraction(1);
    im.reduce = [](Image& image, int level) {
        Image coarse = make_refraction(1 + level);
        image.pixels = coarse.pixels;
    };
    return im;
}

} // namespace content
