// Pictures as the content tools make them: 8-bit indices and an 8-bit RGB palette.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace content {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;        // width x height, row-major
    std::array<uint8_t, 768> palette{}; // 8-bit components; the PCX stores them as they are
    // Gives up detail to fit a byte budget: the builder calls it with rising levels (1, 2, ...)
    // until the encoding fits, each time on a fresh copy of the picture as made (so a level
    // says how much to give up in all); null means the picture cannot be reduced.
    void (*reduce)(Image& image, int level) = nullptr;

    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}
    uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    void plot(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) at(x, y) = c;
    }
    void fill_rect(int x0, int y0, int x1, int y1, uint8_t c) { // [x0, x1) x [y0, y1), clipped
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) at(x, y) = c;
    }
    void fill_circle(double cx, double cy, double r, uint8_t c) {
        for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y)
            for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) plot(x, y, c);
    }
    // Palette entries [first, last] ramp from colour a to colour b (8-bit components).
    void ramp(int first, int last, std::array<int, 3> a, std::array<int, 3> b) {
        for (int i = first; i <= last; ++i) {
            double t = last == first ? 0.0 : static_cast<double>(i - first) / (last - first);
            for (int c = 0; c < 3; ++c)
                palette[static_cast<size_t>(i * 3 + c)] = static_cast<uint8_t>(
                    std::clamp(static_cast<int>(std::lround(a[c] + (b[c] - a[c]) * t)), 0, 255));
        }
    }
};

// Pictures of each scene (each in its own file).
Image opening_picture(int n); // 1..9
Image slide_background();
Image slide_sprite(int n); // 1..4
Image disc_background();
Image disc_texture();
Image tree_texture();    // 256x256: the tree's environment map, the ground's (u, v) corner
Image tree_picture();    // TREE_TEXTURE's palette
Image objects_picture(); // tunnel source, MESH_TEXTURE's palette
Image mesh_texture();    // 256x256 environment map
Image remap_picture();   // pixels 16..255, entry 255 white
Image greetings_picture();
Image glyph_picture();    // 320 wide, glyph pixels 1..15
Image scroller_picture(); // refraction map

} // namespace content
