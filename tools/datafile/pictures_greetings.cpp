// Greetings pictures: a sea of wavy swells for the tunnel warps, and a kelp forest with light
// and bubbles that the ripple maps barely bend.
#include "datafile/image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace content {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TURN = 2.0 * PI;

// Entries 1..15 colour the glyphs from the fourth stage on, in the font's order: a dark outline
// (1) and the face from its top row (2) to its bottom (15). Pale shell white to coral: warm on
// the sea greens, as the font's own gold is in the first stages.
void glyph_shades(Image& im) {
    im.ramp(0, 0, {0, 0, 0}, {0, 0, 0});
    im.ramp(1, 1, {2, 14, 18}, {2, 14, 18});
    im.ramp(2, 8, {255, 232, 200}, {255, 172, 128});
    im.ramp(8, 15, {255, 172, 128}, {226, 84, 64});
}

// Coarser steps within [first, last]: fewer, longer runs.
uint8_t snap(int value, int first, int last, int level) {
    if (value < first || value > last) return static_cast<uint8_t>(value);
    int step = 1 << std::min(level, 5);
    return static_cast<uint8_t>(std::clamp(first + (value - first) / step * step, first, last));
}

uint8_t on_ramp(double level, int first, int last) {
    return static_cast<uint8_t>(first + std::lround(std::clamp(level, 0.0, 1.0) * (last - first)));
}

// --- REMAP_PIC -------------------------------------------------------------------------------
// Wavy swells with bright crests, every period a divisor of 320 x 200 so the scroll through the
// maps shows no seam. The tunnel squeezes some 1,900 columns into each turn and turns rows into
// rings, so every shape is broad across and soft: rows become rolling rings, the sideways swing
// of the crests a slow spiral, and nothing thin breaks up into speckles.

constexpr int SEA_FIRST = 16, SEA_LAST = 175;    // deep teal to aqua, the body of the picture
constexpr int FOAM_FIRST = 176, FOAM_LAST = 254; // the crests' light
constexpr int BORDER_WHITE = 255;

void remap_palette(Image& im) {
    im.ramp(0, 15, {0, 0, 0}, {0, 0, 0}); // never in the picture: the font's entries
    im.ramp(SEA_FIRST, 80, {0, 20, 30}, {8, 92, 88});
    im.ramp(80, SEA_LAST, {8, 92, 88}, {96, 214, 172});
    im.ramp(FOAM_FIRST, FOAM_LAST, {140, 232, 196}, {236, 255, 244});
    im.ramp(BORDER_WHITE, BORDER_WHITE, {255, 255, 255}, {255, 255, 255});
}

// 0..1: four swells per height, swinging up and down twice across the width.
double swell(int x, int y) {
    double swing = 0.45 * std::sin(TURN * x / 160.0) + 0.12 * std::sin(TURN * x / 64.0);
    return 0.5 + 0.5 * std::sin(TURN * (y / 50.0 + swing));
}

// A second, slower pattern of light across the swells.
double glow(int x, int y) {
    return 0.5 + 0.5 * std::sin(TURN * (x / 320.0 + y / 100.0));
}

void reduce_remap(Image& im, int level) {
    for (auto& p : im.pixels) {
        p = snap(p, SEA_FIRST, SEA_LAST, level);
        p = snap(p, FOAM_FIRST, FOAM_LAST, level);
    }
}

} // namespace

Image remap_picture() {
    Image im(320, 200);
    remap_palette(im);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            double s = swell(x, y);
            double g = glow(x, y);
            uint8_t p = s > 0.9 ? on_ramp((s - 0.9) / 0.1 * (0.5 + 0.5 * g), FOAM_FIRST, FOAM_LAST)
                                : on_ramp(s / 0.9 * (0.55 + 0.45 * g), SEA_FIRST, SEA_LAST);
            im.at(x, y) = p;
        }
    im.reduce = reduce_remap;
    return im;
}

namespace {

// --- GREETINGS_PIC ---------------------------------------------------------------------------
// A kelp forest seen from inside: strands rising the whole height, shafts of light, bubbles.
// The scroll rolls it up three rows and left five pixels a frame, so it tiles both ways: every
// period divides 320 x 200 and whatever crosses an edge comes back on the other side.

constexpr int WATER_FIRST = 16, WATER_LAST = 95;     // deep blue-green to light aqua
constexpr int RAY_FIRST = 96, RAY_LAST = 127;        // shafts of light through the water
constexpr int KELP_FIRST = 128, KELP_LAST = 191;     // kelp, dark stem to lit edge
constexpr int BUBBLE_FIRST = 192, BUBBLE_LAST = 255; // bubble rims and glints

void greetings_palette(Image& im) {
    glyph_shades(im);
    im.ramp(WATER_FIRST, WATER_LAST, {4, 30, 44}, {70, 170, 160});
    im.ramp(RAY_FIRST, RAY_LAST, {40, 128, 126}, {104, 196, 178});
    im.ramp(KELP_FIRST, KELP_LAST, {2, 22, 10}, {96, 176, 70});
    im.ramp(BUBBLE_FIRST, BUBBLE_LAST, {150, 230, 210}, {250, 255, 250});
}

void plot_wrapped(Image& im, int x, int y, uint8_t c) {
    im.at(((x % 320) + 320) % 320, ((y % 200) + 200) % 200) = c;
}

// Soft pools of light drifting across the water.
uint8_t water(int x, int y) {
    double level = 0.45 + 0.25 * std::sin(TURN * (x / 160.0 + y / 200.0)) +
                   0.15 * std::cos(TURN * (y / 100.0 - x / 320.0));
    return on_ramp(level, WATER_FIRST, WATER_LAST);
}

// Shafts slanting 80 columns over the height: one period, so they meet themselves.
double ray(int x, int y) {
    double phase = std::fmod(x + 0.4 * y, 80.0);
    return phase < 16.0 ? std::sin(PI * phase / 16.0) : 0.0;
}

struct Kelp {
    int root;
    double phase;
    double half; // half width of the stem
};
constexpr std::array<Kelp, 8> KELP = {{{20, 0.0, 3.0},
                                       {64, 1.7, 2.0},
                                       {110, 3.1, 3.5},
                                       {150, 0.9, 2.0},
                                       {196, 2.4, 3.0},
                                       {238, 4.0, 2.5},
                                       {276, 5.2, 3.5},
                                       {306, 0.4, 2.0}}};

// The strand's centre column at row y: two sways whose periods divide the height.
double kelp_centre(const Kelp& k, int y) {
    return k.root + 9.0 * std::sin(TURN * y / 100.0 + k.phase) +
           3.0 * std::sin(TURN * y / 40.0 + 2 * k.phase);
}

void draw_kelp(Image& im) {
    for (const Kelp& k : KELP) {
        for (int y = 0; y < 200; ++y) {
            double c = kelp_centre(k, y);
            for (int x = static_cast<int>(std::floor(c - k.half));
                 x <= static_cast<int>(std::ceil(c + k.half)); ++x) {
                double edge = (x - (c - k.half)) / (2 * k.half); // lit from the right
                plot_wrapped(im, x, y, on_ramp(0.15 + 0.7 * edge, KELP_FIRST, KELP_LAST));
            }
            // A leaf every 20 rows, alternating sides, drooping as it leaves the stem.
            int along = (y + static_cast<int>(k.phase * 7)) % 20;
            if (along < 8) {
                int side = ((y + static_cast<int>(k.phase * 7)) / 20) % 2 ? 1 : -1;
                int length = 14 - along;
                for (int i = 0; i < length; ++i)
                    plot_wrapped(im, static_cast<int>(c + side * (k.half + i)), y + i / 3,
                                 on_ramp(0.35 + 0.4 * i / length, KELP_FIRST, KELP_LAST));
            }
        }
    }
}

void draw_bubble(Image& im, double cx, double cy, double r) {
    for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y)
        for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x) {
            double d = std::hypot(x - cx, y - cy);
            if (d > r) continue;
            bool rim = d > r - 1.3;
            bool glint = std::hypot(x - (cx + r * 0.35), y - (cy - r * 0.35)) < r * 0.3;
            if (rim || glint)
                plot_wrapped(im, x, y, on_ramp(rim ? 0.3 : 1.0, BUBBLE_FIRST, BUBBLE_LAST));
        }
}

void reduce_greetings(Image& im, int level) {
    for (auto& p : im.pixels) {
        p = snap(p, WATER_FIRST, WATER_LAST, level);
        p = snap(p, RAY_FIRST, RAY_LAST, level);
    }
}

} // namespace

Image greetings_picture() {
    Image im(320, 200);
    greetings_palette(im);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            double r = ray(x, y);
            uint8_t p = r > 0.3 ? on_ramp(r, RAY_FIRST, RAY_LAST) : water(x, y);
            im.at(x, y) = snap(p, WATER_FIRST, WATER_LAST, 1);
        }
    draw_kelp(im);
    // Columns of bubbles between the strands, rising through the top edge and back in below.
    const std::array<std::array<double, 2>, 4> columns = {
        {{42, 0}, {130, 60}, {218, 130}, {258, 30}}};
    for (const auto& column : columns)
        for (int i = 0; i < 5; ++i)
            draw_bubble(im, column[0] + 3 * std::sin(i * 1.9), column[1] + i * 40 + (i % 2) * 9,
                        2.5 + (i * 7 % 5) * 0.8);
    im.reduce = reduce_greetings;
    return im;
}

} // namespace content
