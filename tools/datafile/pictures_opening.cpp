// The opening's pictures: five echo pictures on cold ramps and four title cards warming to the
// last.
#include "datafile/font.h"
#include "datafile/image.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace content {
namespace {

using Rgb = std::array<int, 3>;
// Colour of a pixel from its position: lets shapes carry row gradients.
using Paint = std::function<uint8_t(int x, int y)>;

constexpr double PI = 3.141592653589793;
constexpr double ASPECT = 200.0 / 240.0; // rows per column unit: 320x200 is shown at 4:3

// Palette entries [first, last] through the given stops, evenly spaced.
void ramp_stops(Image& im, int first, int last, const std::vector<Rgb>& stops) {
    const int spans = static_cast<int>(stops.size()) - 1;
    for (int s = 0; s < spans; ++s) {
        int a = first + (last - first) * s / spans, b = first + (last - first) * (s + 1) / spans;
        im.ramp(a, b, stops[static_cast<size_t>(s)], stops[static_cast<size_t>(s) + 1]);
    }
}

// Echo palettes: brightness grows with the index over 0..191 (a sum of four quarters is an
// average); 192..255 never appear in a sum and repeat the brightest colour.
void echo_palette(Image& im, const std::vector<Rgb>& stops) {
    ramp_stops(im, 0, 191, stops);
    im.ramp(192, 255, stops.back(), stops.back());
}

// Even-odd scanline fill of a polygon, sampled at pixel centres.
void fill_polygon(Image& im, const std::vector<std::pair<double, double>>& points,
                  const Paint& paint) {
    for (int y = 0; y < im.height; ++y) {
        double sy = y + 0.5;
        std::vector<double> xs;
        for (size_t i = 0; i < points.size(); ++i) {
            auto [x0, y0] = points[i];
            auto [x1, y1] = points[(i + 1) % points.size()];
            if ((y0 <= sy && y1 > sy) || (y1 <= sy && y0 > sy))
                xs.push_back(x0 + (sy - y0) * (x1 - x0) / (y1 - y0));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2)
            for (int x = static_cast<int>(std::ceil(xs[i] - 0.5));
                 x < static_cast<int>(std::ceil(xs[i + 1] - 0.5)); ++x)
                if (x >= 0 && x < im.width) im.at(x, y) = paint(x, y);
    }
}

// A bar of the given width from (x0, y0) to (x1, y1), in screen proportions.
void fill_bar(Image& im, double x0, double y0, double x1, double y1, double width,
              const Paint& paint) {
    double dx = x1 - x0, dy = (y1 - y0) / ASPECT, len = std::hypot(dx, dy);
    double nx = -dy / len * width / 2, ny = dx / len * width / 2 * ASPECT;
    fill_polygon(im,
                 {{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}},
                 paint);
}

// An ellipse that shows as a circle of radius r (in columns); inner > 0 makes a ring.
void fill_disc(Image& im, double cx, double cy, double r, double inner, const Paint& paint) {
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            double d = std::hypot(x + 0.5 - cx, (y + 0.5 - cy) / ASPECT);
            if (d <= r && d >= inner) im.at(x, y) = paint(x, y);
        }
}

// A regular polygon of n corners, radius r, first corner at angle a (radians).
std::vector<std::pair<double, double>> regular(double cx, double cy, double r, int n, double a) {
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < n; ++i)
        p.emplace_back(cx + r * std::cos(a + 2 * PI * i / n),
                       cy + r * std::sin(a + 2 * PI * i / n) * ASPECT);
    return p;
}

// Palette index running from `from` at row top to `to` at row bottom.
Paint rows(int top, int bottom, int from, int to) {
    return [=](int, int y) {
        double t = std::clamp(static_cast<double>(y - top) / std::max(bottom - top, 1), 0.0, 1.0);
        return static_cast<uint8_t>(std::lround(from + (to - from) * t));
    };
}

Paint solid(uint8_t c) {
    return [=](int, int) { return c; };
}

// Stamps a font mask with its top left at (x, y).
void stamp(Image& im, const font::Mask& m, int x, int y, const Paint& paint) {
    for (int my = 0; my < m.height; ++my)
        for (int mx = 0; mx < m.width; ++mx)
            if (m.ink[static_cast<size_t>(my) * m.width + mx])
                im.plot(x + mx, y + my, paint(x + mx, y + my));
}

// Text centred on column 160 with its cell top at row y; a shadow offset when shadow > 0.
void centred_text(Image& im, std::string_view text, int y, int pw, int ph, int smooth,
                  const Paint& paint, int shadow = 0, uint8_t shadow_colour = 0) {
    font::Mask m = font::render_text(text, pw, ph, smooth);
    int x = (im.width - m.width) / 2;
    if (shadow > 0) stamp(im, m, x + shadow, y + shadow, solid(shadow_colour));
    stamp(im, m, x, y, paint);
}

// The budget fallback: runs shorter than 2 x level pixels take the colour before them.
void merge_short_runs(Image& im, int level) {
    const int shortest = 2 * level;
    for (int y = 0; y < im.height; ++y) {
        int x = 0;
        while (x < im.width) {
            int end = x;
            while (end < im.width && im.at(end, y) == im.at(x, y)) ++end;
            if (end - x < shortest && x > 0)
                for (int k = x; k < end; ++k) im.at(k, y) = im.at(x - 1, y);
            x = end;
        }
    }
}

const std::vector<Rgb> ICE = {
    {0, 0, 0}, {4, 10, 48}, {20, 60, 150}, {90, 170, 235}, {236, 246, 255}};

// PIC_1, swung sideways: a six-armed snowflake.
Image snowflake() {
    Image im(320, 200);
    echo_palette(im, ICE);
    Paint paint = rows(10, 190, 191, 120);
    const double cx = 160, cy = 100;
    for (int arm = 0; arm < 6; ++arm) {
        double a = PI / 2 + arm * PI / 3;
        auto at = [&](double r, double da) {
            return std::pair{cx + r * std::cos(a + da), cy - r * std::sin(a + da) * ASPECT};
        };
        auto [ex, ey] = at(112, 0);
        fill_bar(im, cx, cy, ex, ey, 10, paint);
        for (auto [along, len] : {std::pair{48.0, 34.0}, std::pair{80.0, 22.0}}) {
            auto [bx, by] = at(along, 0);
            for (double side : {-1.0, 1.0}) {
                double ba = a + side * PI / 3;
                fill_bar(im, bx, by, bx + len * std::cos(ba), by - len * std::sin(ba) * ASPECT, 7,
                         paint);
            }
        }
    }
    fill_polygon(im, regular(cx, cy, 26, 6, PI / 6), solid(80));
    fill_polygon(im, regular(cx, cy, 14, 6, PI / 6), solid(191));
    return im;
}

// PIC_2, swung up and down: ice mountains under a moon, mirrored in still water.
Image mountains() {
    Image im(320, 200);
    echo_palette(im, ICE);
    fill_disc(im, 232, 46, 24, 0, rows(22, 70, 191, 160));
    const double horizon = 128;
    std::vector<std::pair<double, double>> far = {
        {0, horizon}, {0, 96},   {34, 70},  {58, 88},  {92, 52},  {118, 80},     {150, 60},
        {176, 86},    {210, 66}, {246, 94}, {284, 72}, {320, 90}, {320, horizon}};
    fill_polygon(im, far, rows(50, 128, 120, 60));
    std::vector<std::pair<double, double>> near = {
        {0, horizon}, {0, 110},   {40, 96},   {70, 112},  {108, 88},  {140, 108},
        {186, 92},    {226, 114}, {262, 100}, {300, 116}, {320, 106}, {320, horizon}};
    fill_polygon(im, near, rows(88, 128, 176, 110));
    // Reflections: the horizon band broken into long bars that shorten with depth.
    for (int k = 0; k < 9; ++k) {
        int y = static_cast<int>(horizon) + 6 + k * 7;
        int half = 140 - k * 13;
        im.fill_rect(160 - half, y, 160 + half, y + 3, static_cast<uint8_t>(150 - k * 10));
        im.fill_rect(226, y + 3, 238, y + 5, static_cast<uint8_t>(170 - k * 8)); // the moon's path
    }
    return im;
}

// PIC_3, circling: concentric rings, bright to dim outward. Shown first under PIC_2's ramp.
Image rings() {
    Image im(320, 200);
    echo_palette(im, {{0, 0, 0}, {8, 14, 60}, {40, 70, 170}, {120, 190, 240}, {240, 250, 255}});
    const uint8_t shades[] = {191, 150, 120, 90};
    for (int k = 0; k < 7; ++k) {
        double outer = 140 - k * 19;
        fill_disc(im, 160, 100, outer, outer - 10, solid(shades[k % 4]));
    }
    fill_disc(im, 160, 100, 12, 0, solid(191));
    return im;
}

// PIC_5: the show's name as an echo, between bars.
Image name_echo() {
    Image im(320, 200);
    echo_palette(im, {{0, 0, 0}, {10, 16, 64}, {40, 90, 180}, {150, 200, 250}, {246, 244, 255}});
    centred_text(im, "zelkmirl", 58, 7, 10, 2, rows(58, 128, 191, 110));
    im.fill_rect(20, 40, 300, 46, 100);
    im.fill_rect(20, 146, 300, 152, 100);
    for (int k = 0; k < 8; ++k)
        im.fill_rect(20 + k * 36, 160, 36 + k * 36, 168, static_cast<uint8_t>(80 + k * 12));
    return im;
}

// PIC_7: a cluster of ice crystals rising from a ledge, the ramp turning lilac.
Image crystals() {
    Image im(320, 200);
    echo_palette(im, {{0, 0, 0}, {18, 10, 56}, {70, 60, 170}, {180, 170, 240}, {255, 244, 250}});
    struct Crystal {
        double x, half, top, bottom;
        int bright;
    };
    const Crystal cluster[] = {{160, 22, 18, 170, 191}, {118, 16, 52, 170, 160},
                               {204, 17, 40, 170, 170}, {84, 12, 86, 172, 130},
                               {240, 13, 78, 172, 140}, {56, 9, 118, 174, 100},
                               {268, 9, 112, 174, 110}};
    for (const Crystal& c : cluster) {
        double tip = c.half * 1.6;
        fill_polygon(
            im,
            {{c.x, c.top},
             {c.x + c.half, c.top + tip},
             {c.x + c.half, c.bottom},
             {c.x - c.half, c.bottom},
             {c.x - c.half, c.top + tip}},
            rows(static_cast<int>(c.top), static_cast<int>(c.bottom), c.bright, c.bright / 2));
        // The lit face: the left half of each prism a step brighter.
        fill_polygon(
            im,
            {{c.x, c.top}, {c.x, c.bottom}, {c.x - c.half, c.bottom}, {c.x - c.half, c.top + tip}},
            rows(static_cast<int>(c.top), static_cast<int>(c.bottom), std::min(c.bright + 20, 191),
                 c.bright / 2 + 20));
    }
    im.fill_rect(30, 172, 290, 180, 70);
    im.fill_rect(50, 180, 270, 184, 40);
    return im;
}

// Title-card palettes: 0..63 the background ramp, 64..127 the lettering, 128..191 accents.
void card_palette(Image& im, const std::vector<Rgb>& back, const std::vector<Rgb>& letters,
                  const std::vector<Rgb>& accents) {
    ramp_stops(im, 0, 63, back);
    ramp_stops(im, 64, 127, letters);
    ramp_stops(im, 128, 191, accents);
    im.ramp(192, 255, accents.back(), accents.back());
}

void card_background(Image& im) {
    for (int y = 0; y < im.height; ++y)
        im.fill_rect(0, y, im.width, y + 1, static_cast<uint8_t>(y * 63 / 199));
}

// PIC_4: the title.
Image title_card() {
    Image im(320, 200);
    card_palette(im, {{0, 2, 16}, {6, 20, 70}, {2, 6, 30}}, {{120, 170, 230}, {250, 252, 255}},
                 {{20, 40, 90}, {140, 200, 255}});
    card_background(im);
    centred_text(im, "zelkmirl", 44, 7, 10, 2, rows(44, 114, 127, 70), 4, 130);
    im.fill_rect(40, 128, 280, 130, 180);
    centred_text(im, "a show in seven scenes", 140, 2, 2, 1, rows(140, 158, 120, 90));
    centred_text(im, "made by code, timed by music", 166, 2, 2, 1, solid(150));
    return im;
}

// A card with a heading and lines, each line led by a small diamond.
Image lines_card(std::string_view heading, const std::vector<std::string_view>& lines,
                 const std::vector<Rgb>& back, const std::vector<Rgb>& letters,
                 const std::vector<Rgb>& accents) {
    Image im(320, 200);
    card_palette(im, back, letters, accents);
    card_background(im);
    centred_text(im, heading, 16, 4, 5, 1, rows(16, 48, 127, 80), 3, 132);
    im.fill_rect(60, 56, 260, 58, 170);
    int y = 72;
    for (std::string_view line : lines) {
        font::Mask m = font::render_text(line, 2, 3, 1);
        stamp(im, m, 62, y, rows(y, y + 22, 120, 84));
        fill_polygon(im, regular(46, y + 9, 7, 4, 0), solid(185));
        y += 36;
    }
    return im;
}

// PIC_9: the last card of the opening: dawn over the ice, the name catching the first light.
Image dawn_card() {
    Image im(320, 200);
    card_palette(im, {{6, 8, 40}, {60, 30, 90}, {220, 110, 70}, {255, 200, 110}},
                 {{255, 180, 90}, {255, 250, 230}},
                 {{30, 16, 50}, {150, 60, 70}, {255, 150, 60}, {255, 236, 170}});
    const int horizon = 150;
    for (int y = 0; y < horizon; ++y)
        im.fill_rect(0, y, 320, y + 1, static_cast<uint8_t>(y * 63 / horizon));
    // The last stars of the night, fading toward the horizon.
    uint32_t seed = 12345;
    for (int k = 0; k < 90; ++k) {
        seed = seed * 1103515245u + 12345u;
        int x = static_cast<int>((seed >> 8) % 320);
        seed = seed * 1103515245u + 12345u;
        int y = static_cast<int>((seed >> 8) % 70);
        im.plot(x, y, static_cast<uint8_t>(110 - y / 2));
    }
    fill_disc(im, 160, horizon, 64, 50, solid(176));
    fill_disc(im, 160, horizon, 50, 0, rows(horizon - 42, horizon, 191, 178));
    // Far ice ridges against the sun.
    fill_polygon(im,
                 {{0, horizon},
                  {0, 136},
                  {30, 128},
                  {62, 140},
                  {96, 124},
                  {128, 142},
                  {150, 138},
                  {172, 144},
                  {206, 126},
                  {238, 138},
                  {270, 122},
                  {300, 136},
                  {320, 130},
                  {320, horizon}},
                 rows(120, horizon, 129, 134));
    for (int y = horizon; y < 200; ++y) // the water darkens toward the viewer
        im.fill_rect(0, y, 320, y + 1, static_cast<uint8_t>(150 - (y - horizon) * 20 / 50));
    for (int k = 0; k < 10; ++k) { // the sun's path, broken by waves
        int y = horizon + 3 + k * 4 + k * k / 5;
        int half = 46 - k * 3 + (k % 2) * 8;
        im.fill_rect(160 - half, y, 160 + half, y + 2, static_cast<uint8_t>(186 - k * 3));
    }
    centred_text(im, "zelkmirl", 12, 7, 10, 2, rows(12, 82, 127, 72), 4, 128);
    centred_text(im, "the show begins", 90, 2, 2, 1, rows(90, 108, 120, 96), 2, 130);
    return im;
}

} // namespace

Image opening_picture(int n) {
    Image im;
    switch (n) {
    case 1:
        im = snowflake();
        break;
    case 2:
        im = mountains();
        break;
    case 3:
        im = rings();
        break;
    case 4:
        im = title_card();
        break;
    case 5:
        im = name_echo();
        break;
    case 6:
        im = lines_card("coming up",
                        {"chrome in the tunnel", "a tree at dusk", "posters on the wall"},
                        {{0, 4, 24}, {10, 30, 80}, {4, 10, 36}}, {{130, 180, 240}, {250, 252, 255}},
                        {{24, 40, 90}, {150, 210, 255}});
        break;
    case 7:
        im = crystals();
        break;
    case 8:
        im =
            lines_card("and then", {"a disc of fire", "greetings from the sea", "a night of words"},
                       {{4, 4, 30}, {40, 30, 96}, {12, 8, 44}}, {{200, 170, 240}, {255, 250, 250}},
                       {{40, 30, 90}, {230, 180, 230}});
        break;
    default:
        im = dawn_card();
        break;
    }
    im.reduce = merge_short_runs;
    return im;
}

} // namespace content
