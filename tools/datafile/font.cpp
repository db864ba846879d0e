// The project's bitmap font: glyph shapes, proportional advances, smoothing and scaling.
#include "datafile/font.h"

#include <algorithm>
#include <array>
#include <string>

namespace font {
namespace {

// Each glyph: its rows top-down, five columns each, '#' for ink; rows left out are blank.
struct GlyphRows {
    char c;
    const char* rows;
};

// Rows are separated by a single space, and the parser in Table checks no bounds: a glyph may have
// at most CELL_ROWS rows of GLYPH_COLUMNS characters, or it would write past its bitmap or shift
// by a negative amount. The order of entries is free, since each is stored under its character
// code. Descenders use rows 7 and 8, as 'g' does with nine rows.
constexpr GlyphRows GLYPHS[] = {
    {' ', ""},
    {'!', "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#.."},
    {'"', ".#.#. .#.#."},
    {'#', ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#."},
    {'$', "..#.. .#### #.#.. .###. ..#.# ####. ..#.."},
    {'%', "##..# ##..# ...#. ..#.. .#... #..## #..##"},
    {'&', ".##.. #..#. #.#.. .#... #.#.# #..#. .##.#"},
    {'\'', "..#.. ..#.."},
    {'(', "...#. ..#.. .#... .#... .#... ..#.. ...#."},
    {')', ".#... ..#.. ...#. ...#. ...#. ..#.. .#..."},
    {'*', "..... ..#.. #.#.# .###. #.#.# ..#.."},
    {'+', "..... ..#.. ..#.. ##### ..#.. ..#.."},
    {',', "..... ..... ..... ..... ..... ..##. ..##. .##.."},
    {'-', "..... ..... ..... .###."},
    {'.', "..... ..... ..... ..... ..... ..##. ..##."},
    {'/', "....# ....# ...#. ..#.. .#... #.... #...."},
    {'0', ".###. #...# #..## #.#.# ##..# #...# .###."},
    {'1', "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###."},
    {'2', ".###. #...# ....# ...#. ..#.. .#... #####"},
    {'3', "####. ....# ....# .###. ....# ....# ####."},
    {'4', "...#. ..##. .#.#. #..#. ##### ...#. ...#."},
    {'5', "##### #.... ####. ....# ....# #...# .###."},
    {'6', ".###. #.... #.... ####. #...# #...# .###."},
    {'7', "##### ....# ...#. ..#.. .#... .#... .#..."},
    {'8', ".###. #...# #...# .###. #...# #...# .###."},
    {'9', ".###. #...# #...# .#### ....# ....# .###."},
    {':', "..... ..##. ..##. ..... ..##. ..##."},
    {';', "..... ..##. ..##. ..... ..##. ..##. .##.."},
    {'<', "...#. ..#.. .#... #.... .#... ..#.. ...#."},
    {'=', "..... ..... ##### ..... #####"},
    {'>', ".#... ..#.. ...#. ....# ...#. ..#.. .#..."},
    {'?', ".###. #...# ....# ...#. ..#.. ..... ..#.."},
    {'@', ".###. #...# #.### #.#.# #.### #.... .###."},
    {'A', ".###. #...# #...# ##### #...# #...# #...#"},
    {'B', "####. #...# #...# ####. #...# #...# ####."},
    {'C', ".###. #...# #.... #.... #.... #...# .###."},
    {'D', "####. #...# #...# #...# #...# #...# ####."},
    {'E', "##### #.... #.... ####. #.... #.... #####"},
    {'F', "##### #.... #.... ####. #.... #.... #...."},
    {'G', ".###. #...# #.... #.### #...# #...# .####"},
    {'H', "#...# #...# #...# ##### #...# #...# #...#"},
    {'I', ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###."},
    {'J', "..### ...#. ...#. ...#. #..#. #..#. .##.."},
    {'K', "#...# #..#. #.#.. ##... #.#.. #..#. #...#"},
    {'L', "#.... #.... #.... #.... #.... #.... #####"},
    {'M', "#...# ##.## #.#.# #.#.# #...# #...# #...#"},
    {'N', "#...# ##..# #.#.# #.#.# #..## #...# #...#"},
    {'O', ".###. #...# #...# #...# #...# #...# .###."},
    {'P', "####. #...# #...# ####. #.... #.... #...."},
    {'Q', ".###. #...# #...# #...# #.#.# #..#. .##.#"},
    {'R', "####. #...# #...# ####. #.#.. #..#. #...#"},
    {'S', ".#### #.... #.... .###. ....# ....# ####."},
    {'T', "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."},
    {'U', "#...# #...# #...# #...# #...# #...# .###."},
    {'V', "#...# #...# #...# #...# #...# .#.#. ..#.."},
    {'W', "#...# #...# #...# #.#.# #.#.# ##.## #...#"},
    {'X', "#...# #...# .#.#. ..#.. .#.#. #...# #...#"},
    {'Y', "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#.."},
    {'Z', "##### ....# ...#. ..#.. .#... #.... #####"},
    {'[', ".###. .#... .#... .#... .#... .#... .###."},
    {'\\', "#.... #.... .#... ..#.. ...#. ....# ....#"},
    {']', ".###. ...#. ...#. ...#. ...#. ...#. .###."},
    {'^', "..#.. .#.#. #...#"},
    {'_', "..... ..... ..... ..... ..... ..... #####"},
    {'`', ".#... ..#.."},
    {'a', "..... ..... .###. ....# .#### #...# .####"},
    {'b', "#.... #.... ####. #...# #...# #...# ####."},
    {'c', "..... ..... .###. #.... #.... #.... .###."},
    {'d', "....# ....# .#### #...# #...# #...# .####"},
    {'e', "..... ..... .###. #...# ##### #.... .###."},
    {'f', "..##. .#... .#... ###.. .#... .#... .#..."},
    {'g', "..... ..... .#### #...# #...# #...# .#### ....# .###."},
    {'h', "#.... #.... ####. #...# #...# #...# #...#"},
    {'i', "..#.. ..... .##.. ..#.. ..#.. ..#.. .###."},
    {'j', "...#. ..... ..##. ...#. ...#. ...#. ...#. #..#. .##.."},
    {'k', "#.... #.... #..#. #.#.. ##... #.#.. #..#."},
    {'l', ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###."},
    {'m', "..... ..... ##.#. #.#.# #.#.# #.#.# #...#"},
    {'n', "..... ..... ####. #...# #...# #...# #...#"},
    {'o', "..... ..... .###. #...# #...# #...# .###."},
    {'p', "..... ..... ####. #...# #...# #...# ####. #.... #...."},
    {'q', "..... ..... .#### #...# #...# #...# .#### ....# ....#"},
    {'r', "..... ..... #.##. ##..# #.... #.... #...."},
    {'s', "..... ..... .#### #.... .###. ....# ####."},
    {'t', ".#... .#... ###.. .#... .#... .#..# ..##."},
    {'u', "..... ..... #...# #...# #...# #...# .####"},
    {'v', "..... ..... #...# #...# #...# .#.#. ..#.."},
    {'w', "..... ..... #...# #...# #.#.# #.#.# .#.#."},
    {'x', "..... ..... #...# .#.#. ..#.. .#.#. #...#"},
    {'y', "..... ..... #...# #...# #...# #...# .#### ....# .###."},
    {'z', "..... ..... ##### ...#. ..#.. .#... #####"},
    {'{', "...## ..#.. ..#.. ##... ..#.. ..#.. ...##"},
    {'|', "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."},
    {'}', "##... ..#.. ..#.. ...## ..#.. ..#.. ##..."},
    {'~', "..... ..... .#..# #.##."},
};

// Row bits per character: bit 4 is the leftmost column.
using Bitmap = std::array<uint8_t, CELL_ROWS>;

// Turns the GLYPHS strings into bitmaps indexed by character code, so that lookups need no search.
// The 128 slots cover ASCII; both arrays start zeroed, so rows left out of a glyph stay blank.
struct Table {
    std::array<Bitmap, 128> bitmap{};
    std::array<bool, 128> present{};
    Table() {
        for (const GlyphRows& g : GLYPHS) {
            auto& b = bitmap[static_cast<uint8_t>(g.c)];
            // Presence is kept apart from the bitmap because the space has no ink: its bitmap
            // equals that of a missing character, yet it counts as a glyph.
            present[static_cast<uint8_t>(g.c)] = true;
            int row = 0, column = 0;
            for (const char* p = g.rows; *p; ++p) {
                // A space ends the row and is not a pixel; blank pixels are dots, which just move
                // the column on.
                if (*p == ' ') {
                    ++row, column = 0;
                    continue;
                }
                // Column 0 lands in bit 4 and column 4 in bit 0, so ".###." becomes 8 + 4 + 2 =
                // 14. glyph_ink must shift the same way.
                if (*p == '#')
                    b[static_cast<size_t>(row)] |=
                        static_cast<uint8_t>(1 << (GLYPH_COLUMNS - 1 - column));
                ++column;
            }
        }
    }
};

// Built on the first call and kept for the rest of the run; has_glyph and glyph_ink both read it
// through here.
const Table& table() {
    static const Table t;
    return t;
}

// First and last inked column of c, or an empty range (first > last).
std::pair<int, int> inked_columns(char c) {
    // The start values lie beyond the opposite ends, so a character without ink keeps 5 and -1,
    // the empty range that advance() and render_text() rely on.
    int first = GLYPH_COLUMNS, last = -1;
    for (int row = 0; row < CELL_ROWS; ++row)
        for (int column = 0; column < GLYPH_COLUMNS; ++column)
            if (glyph_ink(c, column, row))
                first = std::min(first, column), last = std::max(last, column);
    return {first, last};
}

// Edge-directed doubling: each pixel becomes four, a corner taking its two neighbours' ink
// where they agree and the opposite pair does not, so stair steps become diagonals.
Mask double_mask(const Mask& m) {
    Mask out{m.width * 2, m.height * 2,
             std::vector<uint8_t>(static_cast<size_t>(m.width) * m.height * 4, 0)};
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            // The neighbours are a above, b right, c left and d below. Mask::at answers false
            // outside the mask, so the border is treated as blank.
            bool p = m.at(x, y), a = m.at(x, y - 1), b = m.at(x + 1, y), c = m.at(x - 1, y),
                 d = m.at(x, y + 1);
            // The corners run top-left, top-right, bottom-left, bottom-right, which is why k / 2
            // gives the output row and k % 2 the column below. Each keeps the pixel's own value
            // unless its rule applies.
            bool e[4] = {p, p, p, p};
            // With a blank pixel, ink above and to the left, and none right or below, the top-left
            // corner is filled. With the pixel, right and below inked but above and left blank,
            // the same rule clears that corner. A straight horizontal or vertical stroke matches
            // no rule that changes it.
            if (c == a && c != d && a != b) e[0] = a;
            if (a == b && a != c && b != d) e[1] = b;
            if (d == c && d != b && c != a) e[2] = c;
            if (b == d && b != a && d != c) e[3] = d;
            for (int k = 0; k < 4; ++k)
                out.ink[static_cast<size_t>(y * 2 + k / 2) * out.width + x * 2 + k % 2] =
                    e[k] ? 1 : 0;
        }
    return out;
}

} // namespace

bool has_glyph(char c) {
    // Plain char may be signed; the cast turns negative values into 128..255, which the range test
    // rejects before the array is indexed.
    auto u = static_cast<unsigned char>(c);
    return u < 128 && table().present[u];
}

bool glyph_ink(char c, int column, int row) {
    if (!has_glyph(c) || column < 0 || column >= GLYPH_COLUMNS || row < 0 || row >= CELL_ROWS)
        return false;
    // Moves the wanted column's bit down to bit 0: for the row "#....", stored as 16, column 0
    // gives 16 >> 4 = 1 and column 1 gives (16 >> 3) & 1 = 0.
    return (table().bitmap[static_cast<unsigned char>(c)][static_cast<size_t>(row)] >>
            (GLYPH_COLUMNS - 1 - column)) &
           1;
}

int advance(char c) {
    auto [first, last] = inked_columns(c);
    // Unknown characters take this path too and are set as a space. Without it the empty range
    // would give -1 - 5 + 2 = -4 and move the pen backwards.
    if (first > last) return SPACE_COLUMNS;
    // 'I' is inked in columns 1 to 3, so it advances 3 - 1 + 2 = 4; '!' has one inked column and
    // advances 2.
    return last - first + 2;
}

int text_advance(std::string_view text) {
    int total = 0;
    for (char c : text) total += advance(c);
    return total > 0 ? total - 1 : 0; // no spacing after the last glyph
}

// Sets the text small, doubles it smooth times, then samples that bitmap at the requested size.
// Smoothing changes the shapes but not the output size. smooth must not be negative, as it is used
// as a shift count.
Mask render_text(std::string_view text, int pixel_w, int pixel_h, int smooth) {
    // The text at one output pixel per font pixel first.
    Mask base{std::max(text_advance(text), 1), CELL_ROWS, {}};
    // Empty text still gets a mask one font pixel wide, all blank.
    base.ink.assign(static_cast<size_t>(base.width) * base.height, 0);
    int pen = 0;
    for (char c : text) {
        // Blank columns left of the glyph are dropped by subtracting first, so its leftmost ink
        // sits at the pen. For a space the column loop never runs and just the pen moves.
        auto [first, last] = inked_columns(c);
        for (int row = 0; row < CELL_ROWS; ++row)
            for (int column = first; column <= last; ++column)
                if (glyph_ink(c, column, row) && pen + column - first < base.width)
                    base.ink[static_cast<size_t>(row) * base.width + pen + column - first] = 1;
        pen += advance(c);
    }
    for (int i = 0; i < smooth; ++i) base = double_mask(base);
    const int factor = 1 << smooth;
    // Each doubling multiplied both sides by two, so dividing by factor is exact and gives back
    // the size in font pixels. 'A' smoothed once is 10x18; at 2x2 pixels it comes out as 10 / 2 *
    // 2 = 10 by 18 / 2 * 2 = 18.
    Mask out{base.width / factor * pixel_w, base.height / factor * pixel_h, {}};
    out.ink.assign(static_cast<size_t>(out.width) * out.height, 0);
    // Each output pixel takes the bitmap pixel it falls on, rounded down. With factor 2 and
    // pixel_w 3, x = 0, 1, 2 read columns 0, 0, 1; pixel_w equal to factor copies one to one. A
    // zero pixel size leaves the loops empty, so the division is not reached.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.ink[static_cast<size_t>(y) * out.width + x] =
                base.at(x * factor / pixel_w, y * factor / pixel_h) ? 1 : 0;
    return out;
}

// The result has no blank column at either side of an inked glyph: its width is (advance(c) - 1) *
// pixel_w, which for a space is 2 * pixel_w. The view of the parameter c is used just during the
// call, and the returned mask owns its pixels.
Mask render_char(char c, int pixel_w, int pixel_h, int smooth) {
    return render_text(std::string_view(&c, 1), pixel_w, pixel_h, smooth);
}

} // namespace font
