// The show's text font as the data file holds it: the glyph picture and its table lines.
#pragma once
#include "datafile/image.h"

#include <array>
#include <string>
#include <string_view>

namespace content {

// draw_text's layer has 27 rows below the screen for a new line: taller glyphs are refused.
constexpr int MAX_GLYPH_ROWS = 27;

struct GlyphRect {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// The glyphs cut into one 320-wide picture and where each character lies in it.
struct GlyphSheet {
    Image image;
    std::array<GlyphRect, 256> rects{}; // zero for characters without a glyph
};

const GlyphSheet& glyph_sheet();
// "code left right top bottom" lines, one per glyph. Throws when a glyph is taller than
// MAX_GLYPH_ROWS or lies outside the picture.
std::string glyph_table_text(const GlyphSheet& sheet);
// Pixels a line takes as draw_text centres it.
int text_width(const GlyphSheet& sheet, std::string_view line);

} // namespace content
