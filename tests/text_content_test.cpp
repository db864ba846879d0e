// The default font and scroll text in the built data file, read back by the show's own readers.
#include "assets/data_file.h"
#include "assets/glyph_text.h"
#include "assets/pcx.h"
#include "datafile/glyphs.h"
#include "test_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using test::InFolder;

// Checks the default font and scroll text against the limits of the scroller, and the check the
// builder makes on glyph height. The first test works inside the data folder, loads the glyph
// rectangles into the global glyph_table and the picture they point into, then uses the same
// widths to measure each scroll line. The second needs no data file: it hands a made-up sheet
// straight to the builder.
TEST(TextContent, EveryPrintableCharacterHasAGlyphInsideThePictureAndTheScrollTextFits) {
    InFolder folder(ZELKMIRL_DATA_DIR);
    // The table is global, so entries left by another test could otherwise stand in for ones the
    // file lacks.
    std::memset(glyph_table, 0, sizeof glyph_table);
    load_glyph_table();
    Picture* pic = load_picture_row(GLYPH_PIC);
    ASSERT_NE(pic, nullptr);
    ASSERT_EQ(pic->width, 320);
    for (int c = 32; c < 127; ++c) {
        const Glyph& g = glyph_table[c];
        EXPECT_LT(g.left, g.right) << c;
        EXPECT_LT(g.top, g.bottom) << c;
        EXPECT_LE(g.bottom - g.top, 26) << c; // row 226 of the scroller's layer stays empty
        EXPECT_GE(g.left, 0) << c;
        EXPECT_LE(g.right, 320) << c;
        EXPECT_GE(g.top, 0) << c;
        EXPECT_LE(g.bottom, pic->height) << c;
        bool ink = false;
        for (int r = g.top; r < g.bottom; ++r)
            for (int k = g.left; k < g.right; ++k) {
                ASSERT_LE(pic->pixels[r * 320 + k], 15);
                ink = ink || pic->pixels[r * 320 + k] != 0;
            }
        // Space must be blank but still has a width; the other characters need at least one
        // nonzero pixel.
        EXPECT_EQ(ink, c != ' ') << c;
    }
    // Every line of the scroll text, as the scroller reads it, centres inside the row.
    std::ifstream in(DATA_FILE_NAME, std::ios::binary);
    in.seekg(SCROLL_TEXT.start);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        ASSERT_LT(line.size(), 254u);
        int width = 0;
        // The cast keeps a byte above 127 from becoming a negative index where char is signed.
        for (char c : line)
            width += glyph_table[static_cast<uint8_t>(c)].right -
                     glyph_table[static_cast<uint8_t>(c)].left;
        EXPECT_LT(width, 320) << line;
    }
    EXPECT_GE(lines, 24);
    std::memset(glyph_table, 0, sizeof glyph_table);
}

TEST(TextContent, TheBuilderRefusesAGlyphTallerThanTheScrollersLayerHolds) {
    content::GlyphSheet sheet;
    sheet.image = content::Image(320, 40);
    // The builder accepts 27 rows, one more than the first test allows the default font; 28 is the
    // first height refused.
    sheet.rects['A'] = {0, 5, 0, 27};
    EXPECT_NO_THROW(content::glyph_table_text(sheet));
    sheet.rects['A'] = {0, 5, 0, 28};
    try {
        content::glyph_table_text(sheet);
        ADD_FAILURE() << "a 28-row glyph was accepted";
    } catch (const std::exception& e) {
        // The message names the glyph by its character code, 65 for 'A'.
        EXPECT_NE(std::string(e.what()).find("65 is 28 rows high"), std::string::npos) << e.what();
    }
}

} // namespace
