// Disc pictures: hot rings and turning spokes for the polar texture, a dark ember backdrop.
#include "datafile/image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace content {

namespace {

constexpr double PI = 3.141592653589793;
constexpr int DISC_X = 240; // where the show centres the disc
constexpr int DISC_Y = 89;

// One palette for the scene: the texture is shown through the background's.
//
// Safe to watch: the disc's rings pass each pixel several times a second and its wobbling edge
// uncovers the backdrop, so every colour that can change is an ember, not a saturated red
// (red keeps below 80 % of the linear R + G + B, greens and blues rising with it even in the
// darkest steps): red flashes need a saturated red on one side. Only the still letters, where
// the disc never comes, are cast in saturated reds.
constexpr int HOT_FIRST = 1, HOT_LAST = 63;        // ember, burnt orange, orange, gold, pale gold
constexpr int DARK_FIRST = 64, DARK_LAST = 127;    // near black to ember brown: the backdrop
constexpr int METAL_FIRST = 128, METAL_LAST = 190; // deep red to pale gold: the still letters

void disc_palette(Image& im) {
    im.ramp(0, 0, {0, 0, 0}, {0, 0, 0});
    im.ramp(HOT_FIRST, 16, {44, 24, 16}, {168, 96, 44});
    im.ramp(16, 32, {168, 96, 44}, {236, 140, 44});
    im.ramp(32, 48, {236, 140, 44}, {255, 186, 56});
    im.ramp(48, HOT_LAST, {255, 186, 56}, {255, 242, 176});
    im.ramp(DARK_FIRST, 100, {10, 6, 6}, {56, 30, 26});
    im.ramp(100, DARK_LAST, {56, 30, 26}, {120, 66, 36});
    im.ramp(METAL_FIRST, 143, {28, 0, 2}, {150, 12, 4});
    im.ramp(143, 159, {150, 12, 4}, {232, 86, 8});
    im.ramp(159, 175, {232, 86, 8}, {255, 176, 28});
    im.ramp(175, METAL_LAST, {255, 176, 28}, {255, 242, 176});
}

uint8_t hot(double level) { // 0..1 onto the hot ramp
    return static_cast<uint8_t>(HOT_FIRST +
                                std::lround(std::clamp(level, 0.0, 1.0) * (HOT_LAST - HOT_FIRST)));
}
uint8_t metal(double level) {
    return static_cast<uint8_t>(
        METAL_FIRST + std::lround(std::clamp(level, 0.0, 1.0) * (METAL_LAST - METAL_FIRST)));
}
uint8_t dark(double level) {
    return static_cast<uint8_t>(
        DARK_FIRST + std::lround(std::clamp(level, 0.0, 1.0) * (DARK_LAST - DARK_FIRST)));
}

// Coarser steps within each ramp: fewer, longer runs.
uint8_t coarser(uint8_t value, int level) {
    auto snap = [level](int v, int first, int last) {
        int step = 1 << std::min(level, 5);
        return std::clamp(first + (v - first) / step * step + step / 2, first, last);
    };
    if (value >= HOT_FIRST && value <= HOT_LAST)
        return static_cast<uint8_t>(snap(value, HOT_FIRST, HOT_LAST));
    if (value >= DARK_FIRST && value <= DARK_LAST)
        return static_cast<uint8_t>(snap(value, DARK_FIRST, DARK_LAST));
    if (value >= METAL_FIRST && value <= METAL_LAST)
        return static_cast<uint8_t>(snap(value, METAL_FIRST, METAL_LAST));
    return value;
}

void reduce_ramps(Image& im, int level) {
    for (auto& p : im.pixels) p = coarser(p, level);
}

// --- the texture ----------------------------------------------------------------------------
// Read as row 2v (v = distance - time, 1..127) and column 4 x angle + x: each 32-row band of v
// is one ring with a bright outer front and a fading tail, so rings read as heat pulses moving
// outward. Spokes are a soft brightness wave across the columns; its phase shifts half a column
// per v, so the spokes turn as the rings travel. Both repeat exactly over v = 0..127.

constexpr int RING_PERIOD = 32;  // in v: four rings per 128
constexpr int SPOKE_PERIOD = 64; // in columns
constexpr int SPOKE_STEP = 4;    // spoke shading in steps of 4 columns: long runs

double ring_level(int v) {
    static constexpr std::array<double, 4> PEAKS = {1.0, 0.62, 0.86, 0.45}; // gold, orange, ...
    int ring = (v / RING_PERIOD) % 4;
    double p = static_cast<double>(v % RING_PERIOD) / RING_PERIOD; // 0 trailing .. 1 front
    double shape = p < 0.85 ? std::pow(p / 0.85, 2.2) : 1.0 - (p - 0.85) / 0.15 * 0.35;
    return 0.08 + 0.92 * PEAKS[static_cast<size_t>(ring)] * shape;
}

double spoke_level(int u, int v) {
    int column = (u / SPOKE_STEP) * SPOKE_STEP + SPOKE_STEP / 2;
    double phase = 2.0 * PI * (column + v * 0.5) / SPOKE_PERIOD;
    return 0.62 + 0.38 * std::pow(0.5 + 0.5 * std::cos(phase), 1.5);
}

} // namespace

Image disc_texture() {
    Image im(256, 256);
    disc_palette(im);
    for (int y = 0; y < 256; ++y) {
        // Odd rows are never read; they repeat the row above so the picture shows its rings.
        int v = y / 2 == 0 ? 1 : y / 2; // ring row 0 is never shown: the disc reads 1 there
        for (int u = 0; u < 256; ++u) im.at(u, y) = hot(ring_level(v) * spoke_level(u, v));
    }
    im.reduce = reduce_ramps;
    return im;
}

// --- the background -------------------------------------------------------------------------
// A dark sky over an ember floor of receding lines; a soft halo just past the disc's reach;
// the show's name in hot metal letters on the left, where the disc never comes.

namespace {

// Block letters, 5 x 7, one string per row ('#' set).
struct Letter {
    char c;
    std::array<const char*, 7> rows;
};
constexpr Letter LETTERS[] = {
    {'z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'e', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'l', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'k', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'m', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'i', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'r', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
};

const Letter* find_letter(char c) {
    for (const Letter& l : LETTERS)
        if (l.c == c) return &l;
    return nullptr;
}

constexpr int LETTER_SCALE = 5;
constexpr int LETTER_ADVANCE = 6 * LETTER_SCALE;

// Letters cast as hot metal: pale gold at the top of each cell row, red at the bottom.
void draw_word(Image& im, const char* word, int x0, int y0) {
    const int height = 7 * LETTER_SCALE;
    for (int pass = 0; pass < 2; ++pass) { // shadow first, then the letters
        int shift = pass == 0 ? 3 : 0;
        for (int i = 0; word[i] != '\0'; ++i) {
            const Letter* letter = find_letter(word[i]);
            if (!letter) continue;
            for (int r = 0; r < 7; ++r)
                for (int c = 0; c < 5; ++c) {
                    if (letter->rows[static_cast<size_t>(r)][c] != '#') continue;
                    for (int dy = 0; dy < LETTER_SCALE; ++dy) {
                        int y = y0 + r * LETTER_SCALE + dy;
                        uint8_t colour =
                            pass == 0 ? dark(0.02)
                                      : metal(1.0 - 0.7 * (y - y0) / static_cast<double>(height));
                        int x = x0 + i * LETTER_ADVANCE + c * LETTER_SCALE + shift;
                        im.fill_rect(x, y + shift, x + LETTER_SCALE, y + shift + 1, colour);
                    }
                }
        }
    }
}

constexpr int HORIZON = 150; // the floor starts here

double sky(int y) { // dark wine at the top, warming toward the horizon, in bands of 5 rows
    return 0.10 + 0.42 * static_cast<double>(y / 5 * 5) / HORIZON;
}

double floor_at(int x, int y) { // receding lines and rails that meet under the disc
    double depth = y - HORIZON + 4.0;
    if (depth < 20.0) return 0.62 - (depth - 4.0) * 0.03; // the glowing horizon
    if (std::fmod(220.0 / depth, 1.0) < 0.22) return 0.80 - (y - HORIZON) * 0.006;
    double spacing = 40.0 * depth / 53.0; // rails 40 columns apart on the bottom row
    double off = x - DISC_X - std::round((x - DISC_X) / spacing) * spacing;
    if (std::fabs(off) < 0.75) return 0.55;
    return 0.10 + (y - HORIZON) * 0.004;
}

double halo(int x, int y) { // a warm glow just past the disc's reach, in steps of 4 pixels
    int ring = static_cast<int>(std::hypot(x - DISC_X, y - DISC_Y)) / 4 * 4;
    if (ring < 92 || ring >= 132) return 0.0;
    return 0.78 - (ring - 92) / 40.0 * 0.68;
}

} // namespace

Image disc_background() {
    Image im(320, 200);
    disc_palette(im);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            im.at(x, y) = dark(std::max(y < HORIZON ? sky(y) : floor_at(x, y), halo(x, y)));
    draw_word(im, "zelk", 14, 34);
    draw_word(im, "mirl", 14, 84);
    im.fill_rect(14, 132, 134, 134, metal(0.55));
    im.fill_rect(14, 136, 104, 137, metal(0.35));
    im.reduce = reduce_ramps;
    return im;
}

} // namespace content
