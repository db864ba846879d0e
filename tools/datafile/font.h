// The project's bitmap font: 5-column glyphs on a 9-row cell (7 above the baseline, 2 below),
// set at any size, optionally smoothed before scaling.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace font {

constexpr int GLYPH_COLUMNS = 5;
constexpr int CELL_ROWS = 9;     // rows 0..6 above the baseline, 7..8 for descenders
constexpr int BASELINE_ROW = 6;  // the last row of capitals
constexpr int SPACE_COLUMNS = 3; // advance of a space, in font pixels

// Coverage of a set text: 1 where ink is, row-major.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> ink;
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height &&
               ink[static_cast<size_t>(y) * width + x];
    }
};

// Does the font have a glyph for c (printable ASCII)?
bool has_glyph(char c);
// Ink of glyph c at font pixel (column, row); false outside the cell or for unknown characters.
bool glyph_ink(char c, int column, int row);
// Advance of c in font pixels: its inked columns and one column of spacing.
int advance(char c);
int text_advance(std::string_view text);

// Sets text with every font pixel pixel_w x pixel_h output pixels. smooth (0..2) rounds the
// diagonals by doubling the bitmap that many times (edge-directed) before scaling; the
// cell height is CELL_ROWS x pixel_h.
Mask render_text(std::string_view text, int pixel_w, int pixel_h, int smooth = 0);
// One character at a size, for cutting glyph pictures.
Mask render_char(char c, int pixel_w, int pixel_h, int smooth = 0);

} // namespace font
