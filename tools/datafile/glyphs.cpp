// The text font: the project's 5x9 bitmap font set condensed at 8x18, outlined, in gold.
#include "datafile/glyphs.h"

#include "datafile/font.h"

#include <algorithm>
#include <stdexcept>

namespace content {
namespace {

constexpr int ROWS_PER_PIXEL = 2; // output rows per font row: 9 rows -> 18
constexpr int OUTLINE = 1;
constexpr int CELL_ROWS = font::CELL_ROWS * ROWS_PER_PIXEL + 2 * OUTLINE; // 20
constexpr uint8_t OUTLINE_COLOUR = 1;
constexpr uint8_t FACE_FIRST = 2, FACE_LAST = 15; // top of the face to its bottom

// Output pixels of font column j of a glyph `columns` wide: the outer columns and the middle one
// get two, the ones between them one, so a full letter is 8 wide and stays symmetric.
int column_pixels(int j, int columns) {
    if (columns <= 2) return 2;
    return j == 0 || j == columns - 1 || (columns == 5 && j == 2) ? 2 : 1;
}

// Entries 0..15: black, a deep night-blue outline, and the face from pale cream through gold to
// amber; warm on the sea-green and blue pictures the text is drawn over.
void glyph_palette(Image& im) {
    im.ramp(0, 0, {0, 0, 0}, {0, 0, 0});
    im.ramp(OUTLINE_COLOUR, OUTLINE_COLOUR, {6, 8, 28}, {6, 8, 28});
    im.ramp(FACE_FIRST, 8, {255, 252, 226}, {255, 214, 110});
    im.ramp(8, FACE_LAST, {255, 214, 110}, {214, 104, 24});
}

// One glyph as face (2..15 by row) and outline (1) pixels, CELL_ROWS high.
Image render_glyph(char c) {
    const int columns = font::advance(c) - 1; // inked columns (a space: its advance)
    // Smoothed at 2x2 per font pixel; a one-pixel column merges its two halves.
    const font::Mask sub = font::render_char(c, 2, ROWS_PER_PIXEL, 1);
    int ink_w = 0;
    for (int j = 0; j < columns; ++j) ink_w += column_pixels(j, columns);
    Image g(ink_w + 2 * OUTLINE, CELL_ROWS);
    std::vector<uint8_t> ink(static_cast<size_t>(g.width) * g.height, 0);
    for (int y = 0; y < font::CELL_ROWS * ROWS_PER_PIXEL; ++y) {
        int x = OUTLINE;
        for (int j = 0; j < columns; ++j) {
            const bool a = sub.at(2 * j, y), b = sub.at(2 * j + 1, y);
            const size_t at = static_cast<size_t>(y + OUTLINE) * g.width + x;
            if (column_pixels(j, columns) == 2) {
                ink[at] = a, ink[at + 1] = b, x += 2;
            } else {
                ink[at] = a || b, x += 1;
            }
        }
    }
    auto inked = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < g.width && y < g.height &&
               ink[static_cast<size_t>(y) * g.width + x];
    };
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            if (inked(x, y)) {
                g.at(x, y) =
                    static_cast<uint8_t>(FACE_FIRST + (y - OUTLINE) * (FACE_LAST - FACE_FIRST + 1) /
                                                          (CELL_ROWS - 2 * OUTLINE));
                continue;
            }
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (inked(x + dx, y + dy)) g.at(x, y) = OUTLINE_COLOUR;
        }
    return g;
}

GlyphSheet make_sheet() {
    GlyphSheet sheet;
    std::vector<std::pair<char, Image>> glyphs;
    for (int c = 32; c < 127; ++c)
        if (font::has_glyph(static_cast<char>(c)))
            glyphs.emplace_back(static_cast<char>(c), render_glyph(static_cast<char>(c)));
    // Strips of CELL_ROWS rows, glyphs side by side, a new strip when one is full.
    int x = 0, top = 0;
    for (const auto& [c, g] : glyphs) {
        if (x + g.width > 320) x = 0, top += CELL_ROWS;
        sheet.rects[static_cast<uint8_t>(c)] = {x, x + g.width, top, top + g.height};
        x += g.width;
    }
    sheet.image = Image(320, top + CELL_ROWS);
    glyph_palette(sheet.image);
    for (const auto& [c, g] : glyphs) {
        const GlyphRect& r = sheet.rects[static_cast<uint8_t>(c)];
        for (int y = 0; y < g.height; ++y)
            for (int gx = 0; gx < g.width; ++gx)
                sheet.image.at(r.left + gx, r.top + y) = g.at(gx, y);
    }
    return sheet;
}

} // namespace

const GlyphSheet& glyph_sheet() {
    static const GlyphSheet sheet = make_sheet();
    return sheet;
}

Image glyph_picture() {
    return glyph_sheet().image;
}

std::string glyph_table_text(const GlyphSheet& sheet) {
    std::string text;
    for (int code = 0; code < 256; ++code) {
        const GlyphRect& r = sheet.rects[static_cast<size_t>(code)];
        if (r.right <= r.left && r.bottom <= r.top) continue;
        if (r.bottom - r.top > MAX_GLYPH_ROWS)
            throw std::runtime_error("GLYPH_TABLE: glyph " + std::to_string(code) + " is " +
                                     std::to_string(r.bottom - r.top) + " rows high, at most " +
                                     std::to_string(MAX_GLYPH_ROWS) + " fit the scroller");
        if (r.left < 0 || r.right > sheet.image.width || r.top < 0 || r.bottom > sheet.image.height)
            throw std::runtime_error("GLYPH_TABLE: glyph " + std::to_string(code) +
                                     " lies outside GLYPH_PIC");
        text += std::to_string(code) + " " + std::to_string(r.left) + " " +
                std::to_string(r.right) + " " + std::to_string(r.top) + " " +
                std::to_string(r.bottom) + "\n";
    }
    return text;
}

int text_width(const GlyphSheet& sheet, std::string_view line) {
    int width = 0;
    for (char c : line) {
        const GlyphRect& r = sheet.rects[static_cast<uint8_t>(c)];
        width += std::max(r.right - r.left, 0);
    }
    return width;
}

} // namespace content
