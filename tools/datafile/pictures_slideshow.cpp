// Slideshow pictures: a sunburst poster and four pictures that pop onto it, one palette.
#include "datafile/font.h"
#include "datafile/image.h"

#include <cmath>
#include <numbers>

namespace content {

namespace {

// The scene's palette, eight ramps of 32; the busiest colours sit below 192, where a lone
// pixel costs one byte.
enum : uint8_t {
    INK = 1,     // 1..31: night navy to white
    RED = 32,    // 32..63: crimson, hot red, pink
    ORANGE = 64, // 64..95: orange to lemon
    TEAL = 96,   // 96..127: deep sea to mint
    BLUE = 128,  // 128..159: ultramarine to sky
    PINK = 160,  // 160..191: plum, magenta, candy
    LIME = 192,  // 192..223: leaf to lime
    PAPER = 224, // 224..255: card to cream
};
constexpr uint8_t WHITE = 31;
constexpr uint8_t SHADOW = 3;
constexpr uint8_t CARD = 250;

// Every family of 32 is built from a dark half and a bright half of 16 entries, so an offset of 16
// or more from a family's base picks its bright half; only INK has 15 in its dark half, because
// entry 0 is set to black.
void poster_palette(Image& im) {
    im.ramp(0, 0, {0, 0, 0}, {0, 0, 0});
    im.ramp(INK, 15, {10, 8, 40}, {70, 80, 150});
    im.ramp(16, 31, {80, 92, 160}, {255, 255, 255});
    im.ramp(RED, 51, {70, 0, 16}, {250, 30, 40});
    im.ramp(52, 63, {252, 50, 60}, {255, 190, 190});
    im.ramp(ORANGE, 79, {210, 60, 0}, {255, 150, 0});
    im.ramp(80, 95, {255, 158, 0}, {255, 244, 120});
    im.ramp(TEAL, 111, {0, 40, 60}, {0, 190, 180});
    im.ramp(112, 127, {10, 200, 188}, {200, 255, 240});
    im.ramp(BLUE, 143, {12, 10, 70}, {30, 90, 235});
    im.ramp(144, 159, {40, 100, 240}, {170, 220, 255});
    im.ramp(PINK, 175, {50, 0, 50}, {235, 30, 150});
    im.ramp(176, 191, {240, 50, 160}, {255, 190, 235});
    im.ramp(LIME, 207, {10, 60, 10}, {100, 200, 20});
    im.ramp(208, 223, {110, 210, 30}, {235, 255, 160});
    im.ramp(PAPER, 239, {120, 90, 70}, {220, 200, 170});
    im.ramp(240, 255, {226, 208, 180}, {255, 250, 235});
}

int clampi(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// A small deterministic generator for scattered details.
struct Lcg {
    uint32_t state;
    // The unsigned product wraps modulo 2^32, so a given seed repeats the same sequence on every
    // run.
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // Drops the low 8 bits first, since the low bits of such a generator repeat after short
    // periods. n must be above zero.
    int below(int n) { return static_cast<int>((next() >> 8) % static_cast<uint32_t>(n)); }
};

// Poster background. `coarse` (0 as made) widens the shading bands to save bytes.
Image background(int coarse) {
    Image im(320, 200);
    poster_palette(im);
    const double cx = 160, cy = 232; // the sun of the rays sits below the frame
    const int rays = 22;
    // Doubles per level: 14, 28, 56, 112, then 224 pixels per shade. The cap at 4 bounds the
    // shift, and higher levels draw the same picture.
    const int band = 14 << std::min(coarse, 4);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            // The centre lies below the last row, so cy - y stays positive and the angle stays
            // between 0 and pi; rays therefore number 0 to 21.
            double a = std::atan2(cy - y, x - cx);
            int ray = static_cast<int>(std::floor(a / std::numbers::pi * rays));
            int d = static_cast<int>(std::hypot(x - cx, y - cy));
            // Brightest near the sun and one step darker per band: with band 14, d = 180 gives 15
            // - 140 / 14 = 5. The farthest pixels would fall below 0, hence the clamp.
            int shade = clampi(15 - (d - 40) / band, 0, 15);
            // Odd rays use 66..81 and even rays 80..95, so neighbours stay distinct at equal
            // distance and neither leaves the ORANGE family.
            im.at(x, y) = static_cast<uint8_t>(((ray & 1) ? ORANGE + 2 : 80) + shade);
        }
    // Halftone dots in the upper corners, growing towards them.
    if (coarse < 2)
        for (int gy = 4; gy < 96; gy += 9)
            for (int gx = 4; gx < 320; gx += 9) {
                double corner = std::min(std::hypot(gx, gy), std::hypot(319 - gx, gy));
                // The radius shrinks by one pixel per 30 pixels of distance to the nearer top
                // corner; dots stop at 108 pixels, where it reaches 0.6.
                double r = 4.2 - corner / 30.0;
                // gy / 9 is the row number, so odd rows move by half the 9-pixel pitch and the
                // dots interlock.
                if (r > 0.6) im.fill_circle(gx + (gy / 9 % 2) * 4.5, gy, r, RED + 14);
            }
    // Retro stripes over the lower edge: magenta bands that thicken towards the ground.
    for (int k = 0; k < 7; ++k) {
        // The gaps between stripes widen through k * k / 2: k = 3 covers rows 171 to 175, and k =
        // 4 covers 182 to 187, ending where the solid ground below begins.
        int top = 146 + k * 7 + k * k / 2;
        int thick = 2 + k;
        im.fill_rect(0, top, 320, top + thick, static_cast<uint8_t>(PINK + 10 - k));
    }
    im.fill_rect(0, 188, 320, 200, PINK + 2);
    // The show's name in the corner the pictures leave free, with a hard shadow.
    if (coarse < 3) {
        font::Mask name = font::render_text("zelkmirl", 2, 2, 1);
        const int left = 14, top = 166;
        for (int y = 0; y < name.height; ++y)
            for (int x = 0; x < name.width; ++x)
                if (name.at(x, y)) {
                    im.plot(left + x + 2, top + y + 2, SHADOW);
                }
        // Drawn after the shadow, so white wins wherever the two overlap.
        for (int y = 0; y < name.height; ++y)
            for (int x = 0; x < name.width; ++x)
                if (name.at(x, y)) im.plot(left + x, top + y, WHITE);
    }
    // The poster's paper edge, with a dark keyline inside it.
    im.fill_rect(0, 0, 320, 5, CARD);
    // The border comes after the rays, dots and stripes because those run out to the frame's edge
    // and are trimmed by it.
    im.fill_rect(0, 195, 320, 200, CARD);
    im.fill_rect(0, 0, 5, 200, CARD);
    im.fill_rect(315, 0, 320, 200, CARD);
    im.fill_rect(5, 5, 315, 6, SHADOW);
    im.fill_rect(5, 194, 315, 195, SHADOW);
    im.fill_rect(5, 5, 6, 195, SHADOW);
    im.fill_rect(314, 5, 315, 195, SHADOW);
    return im;
}

// A photo card of w x h with a hard shadow below right; returns the inner picture area.
struct Rect {
    // In picture coordinates; x + w and y + h are the first column and row outside.
    int x, y, w, h;
};
// A card's picture must be this much larger than the card both ways to hold the shadow:
// planet_card puts a 96 x 72 card in 100 x 76.
constexpr int SHADOW_OFFSET = 4;
constexpr int CARD_BORDER = 4;

Rect card(Image& im, int w, int h, bool shadow) {
    // Insets the first and last rows by 2 pixels and their neighbours by 1, which rounds the
    // corners.
    auto rounded = [&](int ox, int oy, uint8_t c) {
        im.fill_rect(ox + 2, oy, ox + w - 2, oy + 1, c);
        im.fill_rect(ox + 1, oy + 1, ox + w - 1, oy + 2, c);
        im.fill_rect(ox, oy + 2, ox + w, oy + h - 2, c);
        im.fill_rect(ox + 1, oy + h - 2, ox + w - 1, oy + h - 1, c);
        im.fill_rect(ox + 2, oy + h - 1, ox + w - 2, oy + h, c);
    };
    if (shadow) rounded(SHADOW_OFFSET, SHADOW_OFFSET, SHADOW);
    rounded(0, 0, CARD);
    // A 96 x 72 card leaves an 88 x 64 area at (4, 4). Callers paint only inside it, which keeps
    // the border intact.
    return {CARD_BORDER, CARD_BORDER, w - 2 * CARD_BORDER, h - 2 * CARD_BORDER};
}

// Points on the rim count as inside. Both half axes must be nonzero.
bool in_ellipse(double x, double y, double cx, double cy, double a, double b) {
    double u = (x - cx) / a, v = (y - cy) / b;
    return u * u + v * v <= 1.0;
}

// Card 1: a ringed planet in a night sky.
Image planet_card(int detail) {
    Image im(100, 76);
    poster_palette(im);
    // Detail is given up in steps: level 1 drops the stars, level 2 the shadow.
    Rect r = card(im, 96, 72, detail < 2);
    const double pcx = r.x + r.w * 0.42, pcy = r.y + r.h * 0.55, pr = r.h * 0.32;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
            uint8_t c = static_cast<uint8_t>(BLUE + 1 + (y - r.y) * 9 / r.h);
            bool ring = in_ellipse(x, y, pcx, pcy, pr * 2.0, pr * 0.55) &&
                        !in_ellipse(x, y, pcx, pcy, pr * 1.45, pr * 0.33);
            bool planet = in_ellipse(x, y, pcx, pcy, pr, pr);
            // The far half of the ring goes in before the planet, which covers it; the near half
            // is set after the planet and so passes in front.
            if (ring && y < pcy) c = ORANGE + 18;
            if (planet) {
                // Bands of 5 rows cycle through three shades. The planet test keeps y at or below
                // the disc's top, so the index cannot go negative.
                int stripe = static_cast<int>((y - (pcy - pr)) / 5) % 3;
                c = static_cast<uint8_t>(PINK + 12 + stripe * 4);
                // Pixels outside a slightly larger disc moved to the upper left turn dark, leaving
                // a crescent of shade at the lower right.
                if (!in_ellipse(x, y, pcx - pr * 0.35, pcy - pr * 0.3, pr * 1.05, pr * 1.05))
                    c = PINK + 6;
            }
            if (ring && y >= pcy) c = ORANGE + 22;
            im.at(x, y) = c;
        }
    if (detail < 1) {
        Lcg rng{7};
        for (int i = 0; i < 18; ++i) {
            int x = r.x + rng.below(r.w), y = r.y + rng.below(r.h / 2);
            // Positions on or close to the planet and ring are skipped, not redrawn, so fewer than
            // 18 stars may appear.
            if (!in_ellipse(x, y, pcx, pcy, pr * 2.1, pr * 1.1))
                im.at(x, y) = static_cast<uint8_t>(i % 3 ? WHITE : BLUE + 28);
        }
    }
    return im;
}

// Card 2: mountains under a lemon sun.
Image mountain_card(int detail) {
    Image im(116, 88);
    poster_palette(im);
    Rect r = card(im, 112, 84, detail < 2);
    const int ground = r.y + r.h * 3 / 4;
    // A triangle with its tip at (px, py) that reaches half_width to either side at ground level;
    // halfway down it is half as wide. The tip must lie above the ground, or the division fails.
    auto peak = [&](double x, double y, double px, double py, double half_width) {
        double rise = (y - py) / (ground - py);
        return y >= py && y < ground && std::abs(x - px) <= half_width * rise;
    };
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
            // Later tests overwrite earlier ones, so the order sets the depth: sky, sun, back
            // peak, front peak, ground.
            uint8_t c = static_cast<uint8_t>(BLUE + 18 + (y - r.y) * 12 / (ground - r.y));
            if (in_ellipse(x, y, r.x + r.w * 0.76, r.y + r.h * 0.22, 11, 11)) c = ORANGE + 28;
            double back_x = r.x + r.w * 0.68, back_y = r.y + r.h * 0.18;
            double front_x = r.x + r.w * 0.34, front_y = r.y + r.h * 0.08;
            if (peak(x, y, back_x, back_y, r.w * 0.42)) {
                c = y < back_y + 9 ? WHITE - 2 : static_cast<uint8_t>(BLUE + 6);
            }
            if (peak(x, y, front_x, front_y, r.w * 0.45)) {
                bool snow = y < front_y + 12;
                bool lit = x < front_x;
                c = snow ? (lit ? WHITE : static_cast<uint8_t>(WHITE - 5))
                         : static_cast<uint8_t>(lit ? TEAL + 12 : TEAL + 6);
            }
            if (y >= ground)
                c = static_cast<uint8_t>(LIME + 14 - (y - ground) * 6 / (r.y + r.h - ground));
            im.at(x, y) = c;
        }
    return im;
}

// Picture 3: a star sticker, no card.
Image star_sticker(int detail) {
    Image im(72, 70);
    poster_palette(im);
    const double cx = 34, cy = 35, outer = 33, inner = 14;
    const double tilt = -0.18;
    double vx[10], vy[10];
    for (int i = 0; i < 10; ++i) {
        // Starts at the top, as y grows downwards, and steps 36 degrees, alternating tips and
        // notches. The tilt turns the star about 10 degrees anticlockwise.
        double a = tilt - std::numbers::pi / 2 + i * std::numbers::pi / 5;
        double rr = i % 2 ? inner : outer;
        vx[i] = cx + rr * std::cos(a);
        vy[i] = cy + rr * std::sin(a);
    }
    auto inside = [&](double x, double y) { // even-odd rule
        bool in = false;
        // j trails i by one and starts at 9, which closes the outline. The first test below also
        // rules out level edges before the division.
        for (int i = 0, j = 9; i < 10; j = i++)
            if ((vy[i] > y) != (vy[j] > y) &&
                x < (vx[j] - vx[i]) * (y - vy[i]) / (vy[j] - vy[i]) + vx[i])
                in = !in;
        return in;
    };
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            if (inside(x + 0.5, y + 0.5))
                im.at(x, y) = TEAL + 16;
            else if (detail < 1 && inside(x - 2.5, y - 2.5))
                im.at(x, y) = SHADOW;
        }
    return im;
}

// Card 4: a retro sun setting into the sea.
Image sunset_card(int detail) {
    Image im(180, 88);
    poster_palette(im);
    Rect r = card(im, 176, 84, detail < 2);
    const int horizon = r.y + r.h * 58 / 100;
    const double scx = r.x + r.w * 0.5, sr = r.h * 0.42;
    const uint8_t sky[] = {PINK + 6, PINK + 10, PINK + 14,  RED + 14,
                           RED + 18, RED + 22,  ORANGE + 4, ORANGE + 10};
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
            uint8_t c;
            if (y < horizon) {
                c = sky[(y - r.y) * 8 / (horizon - r.y)];
                int above = horizon - y;
                // Slots that narrow upwards: rows 1 to 3, 6 to 8, 12 to 13 and 18 above the
                // horizon let the sky through the sun.
                bool gap = above < 22 && above % 6 < (22 - above) / 6 + 1;
                if (in_ellipse(x, y, scx, horizon, sr, sr) && !gap)
                    c = static_cast<uint8_t>(80 + 15 - (y - (horizon - sr)) * 8 / sr);
            } else {
                int depth = y - horizon;
                c = static_cast<uint8_t>(TEAL + 14 - depth * 10 / (r.y + r.h - horizon));
                // The reflection tapers by 3 pixels a side per row: the dashes at depths 1, 5 and
                // 9 have half widths 25, 13 and 1, and deeper ones vanish.
                int half = static_cast<int>(sr * 0.9) - depth * 3;
                bool dash = depth % 4 == 1 && std::abs(x - scx) < half;
                if (dash) c = static_cast<uint8_t>(80 + 10);
                // Glints 5 pixels long repeat every 29 columns; the depth term shifts them from
                // row to row so they do not line up.
                if (detail < 1 && depth % 5 == 3 && !dash && ((x + depth * 13) % 29) < 5)
                    c = TEAL + 24;
            }
            im.at(x, y) = c;
        }
    return im;
}

// Any number other than 1 to 3 yields the sunset.
Image sprite_at(int n, int detail) {
    switch (n) {
    case 1:
        return planet_card(detail);
    case 2:
        return mountain_card(detail);
    case 3:
        return star_sticker(detail);
    default:
        return sunset_card(detail);
    }
}

// Redraws the card from scratch at the given level instead of degrading its pixels. The number is
// a template argument, so each card gets its own function taking just an image and a level.
template <int N> void reduce_sprite(Image& image, int level) {
    image = sprite_at(N, level);
    // The assignment above replaced the whole image, and sprite_at sets no reducer, so it must be
    // attached again for a further reduction.
    image.reduce = reduce_sprite<N>;
}

void reduce_background(Image& image, int level) {
    image = background(level);
    image.reduce = reduce_background;
}

} // namespace

Image slide_background() {
    Image im = background(0);
    im.reduce = reduce_background;
    return im;
}

Image slide_sprite(int n) {
    Image im = sprite_at(n, 0);
    // Must agree with sprite_at: its default card is redrawn through number 4, which takes the
    // default branch there too.
    switch (n) {
    case 1:
        im.reduce = reduce_sprite<1>;
        break;
    case 2:
        im.reduce = reduce_sprite<2>;
        break;
    case 3:
        im.reduce = reduce_sprite<3>;
        break;
    default:
        im.reduce = reduce_sprite<4>;
        break;
    }
    return im;
}

} // namespace content
