// Glyph table and text drawing: the pen and cut rules, centring, clipping, the table's reader.
#include "assets/data_file.h"
#include "assets/glyph_text.h"
#include "test_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using test::InFolder;

// A glyph picture whose pixel at (k, r) is 1 + (k + r) % 15, so every copied pixel tells where
// it came from; row 3 is transparent. The table starts empty and is emptied again afterwards.
struct GlyphFixture : testing::Test {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(65536, 0);
    Picture picture{5, 320, 8, nullptr, pixels.data()};
    Picture* saved = glyph_picture;
    void SetUp() override {
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 320; ++k) pixels[r * 320 + k] = r == 3 ? 0 : 1 + (k + r) % 15;
        std::memset(glyph_table, 0, sizeof glyph_table);
        glyph_picture = &picture;
    }
    void TearDown() override {
        std::memset(glyph_table, 0, sizeof glyph_table);
        glyph_picture = saved;
    }
    static uint8_t source(int k, int r) { return r == 3 ? 0 : 1 + (k + r) % 15; }
};

// The columns of one destination row that are not 0.
std::vector<int> inked(const std::vector<uint8_t>& frame, int row) {
    std::vector<int> columns;
    for (int c = 0; c < 320; ++c)
        if (frame[row * 320 + c]) columns.push_back(c);
    return columns;
}

std::vector<int> range(int first, int last) {
    std::vector<int> v;
    for (int c = first; c <= last; ++c) v.push_back(c);
    return v;
}

TEST_F(GlyphFixture, ARowCutAtColumn318LeavesThePenAt319AndTheNextGlyphDrawsOneColumn) {
    glyph_table['A'] = {0, 5, 0, 2};
    std::vector<uint8_t> frame(64000, 0);
    draw_text("AAA", 315, 0, TEXT_AT, frame.data());
    // The first glyph ends after column 318, the second draws column 319 only; the third would
    // start at 320, outside its row, and draws nothing (not row 1, column 0).
    EXPECT_EQ(inked(frame, 0), range(315, 319));
    EXPECT_EQ(inked(frame, 1), range(315, 319));
    EXPECT_EQ(frame[318], source(3, 0));
    EXPECT_EQ(frame[319], source(0, 0));
    EXPECT_EQ(inked(frame, 2), std::vector<int>{});
}

TEST_F(GlyphFixture, CentredTextStartsAtHalfItsWidthLeftOfTheMiddle) {
    struct Case {
        Glyph glyph;
        const char* text;
        std::vector<int> row0;
    } cases[] = {
        {{0, 5, 0, 1}, "A", range(158, 162)},
        // 319 wide: starts at column 1 and loses column 319.
        {{0, 319, 0, 1}, "A", range(1, 318)},
        // 'N' has width but no rows: it counts for centring, draws nothing, keeps the pen.
        {{0, 5, 0, 1}, "NA", range(156, 160)},
        // Codes without a table line (the line end) have no width.
        {{0, 5, 0, 1}, "A\n", range(158, 162)},
    };
    for (const Case& c : cases) {
        glyph_table['A'] = c.glyph;
        glyph_table['N'] = {0, 4, 5, 5};
        std::vector<uint8_t> frame(64000, 0);
        draw_text(c.text, 99, 0, TEXT_CENTRED, frame.data());
        EXPECT_EQ(inked(frame, 0), c.row0) << c.text << " " << c.glyph.right;
        EXPECT_EQ(frame[c.row0[0]], source(0, 0));
    }
}

TEST_F(GlyphFixture, TransparentPixelsKeepTheDestination) {
    glyph_table['A'] = {10, 14, 2, 5}; // rows 2..4, row 3 transparent
    std::vector<uint8_t> frame(64000, 200);
    draw_text("A", 20, 50, TEXT_AT, frame.data());
    for (int c = 20; c < 24; ++c) {
        EXPECT_EQ(frame[50 * 320 + c], source(c - 10, 2));
        EXPECT_EQ(frame[51 * 320 + c], 200);
        EXPECT_EQ(frame[52 * 320 + c], source(c - 10, 4));
    }
    EXPECT_EQ(frame[50 * 320 + 24], 200);
}

// Whatever the table holds, nothing is read or written outside the picture, the frame or the
// layer (the sanitizer build checks the accesses; the buffers here are exactly their size).
TEST_F(GlyphFixture, RectanglesAndRowsOutsideTheirBuffersAreClipped) {
    std::vector<uint8_t> frame(64000, 0);
    glyph_table['A'] = {318, 323, 6, 10}; // past the right edge and below row 7 of the picture
    draw_text("AA", 0, 198, TEXT_AT, frame.data());
    // Columns 318 and 319 of picture rows 6 and 7, on frame rows 198 and 199; the pen moved on
    // by the whole width of 5.
    EXPECT_EQ(inked(frame, 198), (std::vector<int>{0, 1, 5, 6}));
    EXPECT_EQ(inked(frame, 199), (std::vector<int>{0, 1, 5, 6}));
    EXPECT_EQ(frame[199 * 320 + 1], source(319, 7));

    glyph_table['B'] = {-4, 2, -2, 2};
    std::vector<uint8_t> left(64000, 0);
    // Destination row -1 is skipped; picture row -1 (frame row 0) and columns -4..-1 are
    // transparent; picture rows 0 and 1 land on frame rows 1 and 2.
    draw_text("B", 0, -1, TEXT_AT, left.data());
    EXPECT_EQ(inked(left, 0), std::vector<int>{});
    EXPECT_EQ(inked(left, 1), range(4, 5));
    EXPECT_EQ(inked(left, 2), range(4, 5));
    draw_text("B", -100, 5, TEXT_AT, left.data()); // columns left of the row are skipped
    EXPECT_EQ(inked(left, 7), std::vector<int>{});

    glyph_table['C'] = {0, 2000000000, 0, 2000000000}; // huge: cut at column 318, rows clipped
    std::vector<uint8_t> layer(TEXT_LAYER_BYTES, 0);
    uint8_t* saved_layer = text_layer;
    text_layer = layer.data();
    draw_text("C", 0, 225, TEXT_AT, frame.data()); // TEXT_AT into a frame: rows 225.. dropped
    glyph_table['C'] = {0, 100, 0, 2000000000};
    draw_text("C", 0, 225, TEXT_LAYER, nullptr); // rows 225 and 226 of the layer
    text_layer = saved_layer;
    EXPECT_EQ(inked(layer, 225), range(110, 209));
    EXPECT_EQ(inked(layer, 226), range(110, 209));
    EXPECT_EQ(inked(layer, 224), std::vector<int>{});
}

TEST_F(GlyphFixture, ACentredLineOf320PixelsEndsTheShow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    glyph_table['A'] = {0, 160, 0, 1};
    EXPECT_EXIT(
        {
            ::dup2(2, 1); // the message goes to standard output
            std::vector<uint8_t> frame(64000, 0);
            draw_text("AA", 0, 0, TEXT_CENTRED, frame.data());
            std::exit(0);
        },
        testing::ExitedWithCode(1), "\nLine too long!\nFUCK YOU!\n$");
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            draw_text("AA", 0, 0, TEXT_LAYER, nullptr);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "\nLine too long!\nFUCK YOU!\n$");
}

// A data file holding `table` at the glyph table's offset.
std::string table_folder(const std::string& name, const std::string& table) {
    std::string dir = test::temp_dir(name);
    std::string bytes(GLYPH_TABLE.start, '\0');
    bytes += table;
    std::ofstream(dir + "/" + DATA_FILE_NAME, std::ios::binary) << bytes;
    return dir;
}

TEST_F(GlyphFixture, TheTableIsReadUntilTheFirstLineWithoutFiveIntegers) {
    const struct {
        const char* table;
        int code;
        Glyph expected;
    } cases[] = {
        {"65 1 2 3 4\n66\t5  6 7 8\n", 66, {5, 6, 7, 8}},
        {"65 1 2 3 4\n65 9 10 11 12\n", 65, {9, 10, 11, 12}},      // a later line replaces
        {"300 1 2 3 4\n-1 1 2 3 4\n65 1 2 3 4", 65, {1, 2, 3, 4}}, // codes outside are skipped
        {"65 1 2 3 4\n66 1 2 3\n67 1 2 3 4\n", 67, {0, 0, 0, 0}},  // the short line stops it
        {"65 1 2 3 4\nHello\n67 1 2 3 4\n", 67, {0, 0, 0, 0}},     // so does the scroll text
    };
    for (const auto& c : cases) {
        std::memset(glyph_table, 0, sizeof glyph_table);
        InFolder folder(table_folder("glyph-table", c.table));
        load_glyph_table();
        const Glyph& g = glyph_table[c.code];
        EXPECT_EQ(std::vector<int>({g.left, g.right, g.top, g.bottom}),
                  std::vector<int>(
                      {c.expected.left, c.expected.right, c.expected.top, c.expected.bottom}))
            << c.table;
    }
}

TEST(GlyphTableDeathTest, AMissingDataFileEndsTheShow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = test::temp_dir("glyph-table-missing");
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            InFolder folder(dir);
            load_glyph_table();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "\nCannot open fonttab.asc\n$");
}

} // namespace
