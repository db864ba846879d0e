// Greetings pictures: a sea of wavy bands and caustics for the tunnel warps, and an undersea
// view (light from the surface, kelp, dunes, bubbles) that the ripple maps barely bend.
#include "datafile/image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace content {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TURN = 2.0 * PI;

// Entries 1..15 colour the glyphs from the fourth stage on: a dark green edge up to a pale
// foam face, the font's own order of shades, so text reads over every warp of the sea.
void glyph_shades(Image& im) {
    im.ramp(0, 0, {0, 0, 0}, {0, 0, 0});
    im.ramp(1, 3, {0, 14, 12}, {6, 40, 34});
    im.ramp(4, 15, {150, 210, 170}, {255, 255, 236});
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
constexpr int WATER_FIRST = 16, WATER_LAST = 95;     // surface aqua down to the deep
constexpr int RAY_FIRST = 96, RAY_LAST = 127;        // shafts of light through the water
constexpr int SAND_FIRST = 128, SAND_LAST = 175;     // green-grey dunes on the bottom
constexpr int KELP_FIRST = 176, KELP_LAST = 223;     // kelp, dark stem to lit edge
constexpr int BUBBLE_FIRST = 224, BUBBLE_LAST = 255; // bubble rims and the surface glitter

void greetings_palette(Image& im) {
    glyph_shades(im);
    im.ramp(WATER_FIRST, WATER_LAST, {10, 40, 52}, {110, 210, 190});
    im.ramp(RAY_FIRST, RAY_LAST, {60, 150, 140}, {170, 240, 210});
    im.ramp(SAND_FIRST, SAND_LAST, {20, 44, 34}, {150, 170, 120});
    im.ramp(KELP_FIRST, KELP_LAST, {2, 26, 12}, {60, 150, 60});
    im.ramp(BUBBLE_FIRST, BUBBLE_LAST, {150, 230, 210}, {250, 255, 250});
}

// Brightest at the surface (row 0), darkest just above the dunes.
uint8_t water(int x, int y) {
    double depth = y / 199.0;
    double shimmer = 0.03 * std::sin(TURN * (x / 64.0 + y / 40.0));
    return on_ramp(1.0 - depth * 1.05 + shimmer, WATER_FIRST, WATER_LAST);
}

// Slanted shafts of light fading with depth.
bool in_ray(int x, int y) {
    double u = x + 0.35 * y;
    double phase = std::fmod(u, 80.0);
    double width = 14.0 * (1.0 - y / 260.0);
    return phase < width && y < 150;
}

double dune_top(int x) {
    return 168 + 9 * std::sin(TURN * x / 320.0 * 2) + 4 * std::sin(TURN * x / 320.0 * 5 + 1.0);
}

struct Kelp {
    int root;
    int height;
    double sway;
};
constexpr std::array<Kelp, 7> KELP = {{{22, 120, 0.0},
                                       {58, 80, 1.7},
                                       {118, 140, 3.1},
                                       {176, 70, 0.9},
                                       {214, 110, 2.4},
                                       {262, 150, 4.0},
                                       {300, 90, 5.2}}};

// The kelp strand's centre column at row y, and its half width.
double kelp_centre(const Kelp& k, int y, int ground) {
    double up = ground - y;
    return k.root + 10.0 * std::sin(up / 28.0 + k.sway) * (up / k.height);
}

void draw_kelp(Image& im) {
    for (const Kelp& k : KELP) {
        int ground = static_cast<int>(dune_top(k.root)) + 4;
        for (int y = ground - k.height; y < ground; ++y) {
            double c = kelp_centre(k, y, ground);
            double half = 2.0 + 2.5 * (ground - y) / k.height;
            for (int x = static_cast<int>(c - half); x <= static_cast<int>(c + half); ++x) {
                double edge = (x - (c - half)) / (2 * half); // 0 left, 1 right: lit from the right
                im.plot(x, y, on_ramp(0.1 + 0.8 * edge, KELP_FIRST, KELP_LAST));
            }
            // A leaf every 18 rows, alternating sides.
            int leaf = (ground - y) % 18;
            if ((ground - y) > 14 && leaf < 6) {
                int side = ((ground - y) / 18) % 2 ? 1 : -1;
                for (int i = 0; i < 10 - leaf; ++i)
                    im.plot(static_cast<int>(c) + side * (static_cast<int>(half) + i), y - i / 3,
                            on_ramp(0.55, KELP_FIRST, KELP_LAST));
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
            if (rim || glint) im.plot(x, y, on_ramp(rim ? 0.3 : 1.0, BUBBLE_FIRST, BUBBLE_LAST));
        }
}

void reduce_greetings(Image& im, int level) {
    for (auto& p : im.pixels) {
        p = snap(p, WATER_FIRST, WATER_LAST, level);
        p = snap(p, SAND_FIRST, SAND_LAST, level);
    }
}

} // namespace

Image greetings_picture() {
    Image im(320, 200);
    greetings_palette(im);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            uint8_t p = water(x, y);
            if (in_ray(x, y)) p = on_ramp((1.0 - y / 150.0) * 0.8 + 0.1, RAY_FIRST, RAY_LAST);
            double top = dune_top(x);
            if (y >= top) {
                double shade =
                    0.75 - (y - top) / 60.0 + 0.12 * std::sin(TURN * (x / 24.0 + (y - top) / 10.0));
                p = on_ramp(shade, SAND_FIRST, SAND_LAST);
            }
            // Glitter on the surface, in the top rows.
            if (y < 6 && std::sin(TURN * (x / 20.0 + y / 6.0)) > 0.8)
                p = on_ramp(0.6, BUBBLE_FIRST, BUBBLE_LAST);
            im.at(x, y) = snap(p, WATER_FIRST, WATER_LAST, 1);
        }
    draw_kelp(im);
    const std::array<std::array<double, 3>, 12> bubbles = {{{40, 140, 4},
                                                            {46, 118, 3},
                                                            {38, 96, 5},
                                                            {44, 66, 3},
                                                            {150, 150, 3},
                                                            {156, 124, 5},
                                                            {148, 90, 4},
                                                            {240, 130, 5},
                                                            {236, 100, 3},
                                                            {244, 72, 4},
                                                            {238, 40, 6},
                                                            {152, 48, 6}}};
    for (const auto& b : bubbles) draw_bubble(im, b[0], b[1], b[2]);
    im.reduce = reduce_greetings;
    return im;
}

} // namespace content
