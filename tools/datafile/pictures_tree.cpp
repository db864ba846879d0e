// Tree pictures: a dusk sky over green ground behind, and one texture for bark and ground.
#include "datafile/image.h"

#include <algorithm>
#include <cmath>

namespace content {

namespace {

// The scene's palette, shared by the background and the texture. Entry 1 is the sky's top
// colour: the rasteriser marks pixel (1, 1) with it every frame, and there it does not show.
enum : uint8_t {
    SKY = 1,    // 1..63: night indigo at the top, violet, rose, orange, pale gold at the horizon
    HILLS = 64, // 64..79: far hills against the sky, dusk violet
    GRASS = 80, // 80..127: ground from deep shade to sunlit yellow-green
    BARK = 128, // 128..191: bark from the shadow side to the lit side
    RIM = 192,  // 192..223: the sunset's warm edge light on the bark
    SUN = 224,  // 224..255: the low sun
};
constexpr int SKY_LAST = 63, HILLS_LAST = 79, GRASS_LAST = 127, BARK_LAST = 191, RIM_LAST = 223;

void dusk_palette(Image& im) {
    im.ramp(0, 0, {0, 0, 0}, {0, 0, 0});
    im.ramp(SKY, 16, {14, 10, 44}, {52, 26, 92});
    im.ramp(16, 32, {52, 26, 92}, {132, 52, 116});
    im.ramp(32, 48, {132, 52, 116}, {222, 98, 96});
    im.ramp(48, SKY_LAST, {222, 98, 96}, {255, 196, 122});
    im.ramp(HILLS, HILLS_LAST, {34, 22, 56}, {86, 50, 90});
    im.ramp(GRASS, 100, {6, 26, 16}, {34, 84, 28});
    im.ramp(100, 116, {34, 84, 28}, {110, 160, 44});
    im.ramp(116, GRASS_LAST, {110, 160, 44}, {206, 200, 92});
    im.ramp(BARK, 160, {14, 8, 10}, {70, 42, 30});
    im.ramp(160, BARK_LAST, {70, 42, 30}, {168, 112, 66});
    im.ramp(RIM, RIM_LAST, {176, 104, 60}, {255, 186, 104});
    im.ramp(SUN, 255, {255, 200, 120}, {255, 250, 226});
}

uint8_t on_ramp(int first, int last, double level) {
    return static_cast<uint8_t>(first + std::lround(std::clamp(level, 0.0, 1.0) * (last - first)));
}

// --- the texture ----------------------------------------------------------------------------
// The tree reads it as an environment map at (nx + 128, ny + 128) of its turned normals, so
// inside the circle of radius 128 around the middle each texel is the shade of a normal: lit
// from the upper left in front, with the sunset's rim light on the right. The ground reads it
// at its own (u, v), which stay inside the corner square [0, GROUND_UV], outside that circle:
// there column u is the light on a slope and row v the height of the ground.

constexpr int GROUND_UV = 36; // (36, 36) lies 130 texels from the middle

double bark_level(double nx, double ny, double nz) {
    const double lx = -0.55, ly = -0.62, lz = -0.56; // towards the light, about unit length
    double diffuse = std::max(0.0, nx * lx + ny * ly + nz * lz);
    return 0.10 + 0.90 * diffuse;
}

double rim_level(double nx, double ny, double r) {
    double edge = std::clamp((r - 0.72) / 0.28, 0.0, 1.0);
    double side = std::clamp(0.75 * nx - 0.35 * ny, 0.0, 1.0); // the sun sets to the right
    return edge * edge * side;
}

uint8_t bark_texel(int u, int v) {
    double nx = (u + 0.5 - 128.0) / 128.0, ny = (v + 0.5 - 128.0) / 128.0;
    double r = std::hypot(nx, ny);
    if (r > 1.0) nx /= r, ny /= r, r = 1.0;
    double nz = -std::sqrt(std::max(0.0, 1.0 - r * r)); // facing the viewer
    double rim = rim_level(nx, ny, r);
    if (rim > 0.35) return on_ramp(RIM, RIM_LAST, (rim - 0.35) / 0.65);
    return on_ramp(BARK, BARK_LAST, bark_level(nx, ny, nz));
}

bool outside_circle(int u, int v) { // beyond every normal of length 128
    return std::hypot(u + 0.5 - 128.0, v + 0.5 - 128.0) > 128.0;
}

uint8_t ground_texel(int u, int v) {
    double light = std::min(u, GROUND_UV) / static_cast<double>(GROUND_UV);
    double height = std::min(v, GROUND_UV) / static_cast<double>(GROUND_UV);
    return on_ramp(GRASS, GRASS_LAST, 0.02 + 0.58 * light * light + 0.22 * height);
}

} // namespace

Image tree_texture() {
    Image im(256, 256);
    dusk_palette(im);
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u)
            im.at(u, v) = u <= GROUND_UV + 4 && v <= GROUND_UV + 4 && outside_circle(u, v)
                              ? ground_texel(u, v)
                              : bark_texel(u, v);
    return im;
}

// --- the background -------------------------------------------------------------------------
// Sky bands warming towards the horizon, the sun half set behind far hills, and the ground in
// bands of green below, darker towards the viewer.

namespace {

constexpr int HORIZON = 92;
constexpr int SUN_X = 236, SUN_R = 22;

int hills_top(int x) { // a slow ridge line, in steps of 4 columns
    int c = x / 4 * 4;
    return HORIZON - 6 - static_cast<int>(5 * std::sin(c / 37.0) + 4 * std::sin(c / 13.0 + 1.0));
}

uint8_t sky_band(int y) { // bands of 3 rows; row 0 and 1 are the top colour
    return on_ramp(SKY, SKY_LAST, std::pow(static_cast<double>(y / 3 * 3) / HORIZON, 1.4));
}

} // namespace

Image tree_picture() {
    Image im(320, 200);
    dusk_palette(im);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            uint8_t c;
            if (y < HORIZON) {
                c = sky_band(y);
                int dx = (x - SUN_X) / 2 * 2, dy = y - HORIZON;
                double d = std::hypot(dx, dy);
                if (d < SUN_R) c = on_ramp(SUN, 255, 1.0 - d / SUN_R * 0.6);
                if (y >= hills_top(x)) c = on_ramp(HILLS, HILLS_LAST, (y - 70) / 30.0);
            } else {
                double t = static_cast<double>((y - HORIZON) / 6 * 6) / (199 - HORIZON);
                c = on_ramp(GRASS, GRASS_LAST, 0.46 - 0.40 * t);
            }
            im.at(x, y) = c;
        }
    return im;
}

} // namespace content
