// The text screen: a terminal's writing and scrolling, the mode set, the console streams, the font
// and the picture.
#include "platform/machine/console.h"
#include "platform/machine/text_screen.h"
#include "platform/machine/video.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using platform::TEXT_COLUMNS;
using platform::TEXT_ROWS;

// Checks the text screen from written bytes to finished pixels, along with the console streams
// that feed it and the font that draws it. The screen is shared by the whole process, so a test
// that uses it first clears it or resets the machine. Tests write text, take a snapshot with
// text_screen() and compare its cells and cursor; row_text turns one row into a string without its
// trailing blanks, so expected rows can be written short. The last test renders a snapshot and
// compares pixels with the glyphs.
std::string row_text(const platform::TextScreen& s, int row) {
    std::string r(s.cells.begin() + row * TEXT_COLUMNS, s.cells.begin() + (row + 1) * TEXT_COLUMNS);
    return r.substr(0, r.find_last_not_of(' ') + 1);
}

TEST(TextScreen, WritesAsATerminalDoes) {
    struct Case {
        std::string bytes;
        // Rows beyond this list are compared with an empty string, so stray output further down
        // fails the case too.
        std::vector<std::string> rows; // from the top; the rest blank
        int row, column;               // the cursor
    };
    // Filling column 80 does not move to the next row at once. A line end then goes to row 1, not
    // row 2, while one more character lands in row 1, column 0.
    const std::string full(80, 'x');
    const Case cases[] = {
        {"ab\ncd", {"ab", "cd"}, 1, 2},
        {"abc\rX", {"Xbc"}, 0, 1},
        {"ab\bc", {"ac"}, 0, 2},
        {"a\tb", {"a       b"}, 0, 9},
        {full + "\n", {full}, 1, 0},              // a full line does not add an empty one
        {full + "y", {full, "y"}, 1, 1},          // the 81st character wraps
        {"\x1b[2J\x1b[1;1Hhi\x07", {"hi"}, 0, 2}, // escape sequences and bells are dropped
        {"caf\xc3\xa9!", {"caf?!"}, 0, 5},        // one cell for a UTF-8 character
    };
    for (const Case& c : cases) {
        platform::text_screen_clear();
        platform::text_screen_write(c.bytes);
        auto s = platform::text_screen();
        for (int r = 0; r < TEXT_ROWS; ++r)
            EXPECT_EQ(row_text(s, r), r < static_cast<int>(c.rows.size()) ? c.rows[r] : "")
                << c.bytes << " row " << r;
        EXPECT_EQ(s.row, c.row) << c.bytes;
        EXPECT_EQ(s.column, c.column) << c.bytes;
    }
}

TEST(TextScreen, ScrollsPastTheLastRow) {
    platform::text_screen_clear();
    for (int i = 1; i <= 30; ++i) platform::text_screen_write("line " + std::to_string(i) + "\n");
    auto s = platform::text_screen();
    // 30 lines and a fresh one for the cursor: lines 7 to 30 remain.
    for (int r = 0; r < TEXT_ROWS - 1; ++r)
        EXPECT_EQ(row_text(s, r), "line " + std::to_string(r + 7));
    EXPECT_EQ(row_text(s, TEXT_ROWS - 1), "");
    EXPECT_EQ(s.row, TEXT_ROWS - 1);
    EXPECT_EQ(s.column, 0);
}

// Follows text_screen_final through a session: it is true only in text mode, with text written
// since the last key was read.
TEST(TextScreen, ModeSetClearsAndTheEndKeepsOnlyUnansweredText) {
    test::reset_machine();
    platform::text_screen_write("Press a key\n");
    EXPECT_TRUE(platform::text_screen_final());
    platform::text_screen_key_read(); // the show took its answer
    EXPECT_FALSE(platform::text_screen_final());
    // Text written after the key counts as unanswered again, although the earlier prompt was
    // already dealt with.
    platform::text_screen_write("Thanks for watching.\n");
    EXPECT_TRUE(platform::text_screen_final());

    bios_set_mode(VIDEO_MODE_GRAPHICS);
    EXPECT_TRUE(platform::text_screen().blank());
    EXPECT_FALSE(platform::text_screen_final()); // nothing is shown in graphics
    bios_set_mode(VIDEO_MODE_TEXT);
    auto s = platform::text_screen();
    EXPECT_TRUE(s.blank());
    EXPECT_EQ(s.row, 0);
    EXPECT_EQ(s.column, 0);
    EXPECT_FALSE(platform::text_screen_final()); // a blank screen after Esc: nothing to read
    test::reset_machine();
}

// Sends three texts through one stream, changing the video mode between them. The pipe must
// receive them all, the screen only those written in text mode.
TEST(Console, StreamsReachTheirFileAndTheTextScreenInTextModeOnly) {
    test::reset_machine();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* f = platform::console_stream(fds[1]);
    ASSERT_TRUE(f);
    std::fprintf(f, "Loading music\n");
    // The flush pushes the text through before the mode changes; text still buffered would arrive
    // under the next mode.
    std::fflush(f);
    bios_set_mode(VIDEO_MODE_GRAPHICS);
    std::fprintf(f, "in graphics\n");
    std::fflush(f);
    EXPECT_TRUE(platform::text_screen().blank());
    bios_set_mode(VIDEO_MODE_TEXT);
    std::fprintf(f, "Thanks");
    // Closing the stream flushes "Thanks", which had no fflush of its own.
    std::fclose(f);
    ::close(fds[1]);
    std::string got(256, '\0');
    // All 32 bytes are already in the pipe, so one read collects them.
    got.resize(static_cast<size_t>(::read(fds[0], got.data(), got.size())));
    ::close(fds[0]);
    EXPECT_EQ(got, "Loading music\nin graphics\nThanks");
    // Row 0, because the mode sets cleared "Loading music" and sent the cursor home.
    EXPECT_EQ(row_text(platform::text_screen(), 0), "Thanks");
    test::reset_machine();
}

TEST(TextFont, EveryPrintableCharacterHasItsOwnGlyphInsideTheCell) {
    std::set<platform::TextGlyph> seen;
    for (int c = 33; c < 127; ++c) {
        const auto& g = platform::text_glyph(static_cast<unsigned char>(c));
        // Merging the 16 rows leaves a bit set for each column that has ink anywhere, so one mask
        // can check whole columns.
        uint16_t all = 0;
        for (uint16_t row : g) all |= row;
        EXPECT_NE(all, 0) << static_cast<char>(c);
        EXPECT_EQ(all & 0x101, 0) << static_cast<char>(c); // the first and ninth columns: gaps
        EXPECT_EQ(g[0] | g[1] | g[14] | g[15], 0) << static_cast<char>(c);
        // insert reports false when an equal glyph is already in the set.
        EXPECT_TRUE(seen.insert(g).second) << static_cast<char>(c) << " looks like another";
    }
    for (uint16_t row : platform::text_glyph(' ')) EXPECT_EQ(row, 0);
    // A code without a glyph is drawn as a question mark, matching the "caf?!" case above.
    EXPECT_EQ(platform::text_glyph(0x80), platform::text_glyph('?'));
}

// Renders one snapshot twice, with the cursor on and off. The text puts 'A' in row 0, column 0 and
// 'z' in row 1, column 2, which leaves the cursor in column 3.
TEST(TextScreen, PictureHasEachGlyphInItsCellAndTheCursorBlinks) {
    platform::text_screen_clear();
    platform::text_screen_write("A\n  z");
    auto s = platform::text_screen();
    std::vector<uint8_t> on(platform::TEXT_PIXELS), off(platform::TEXT_PIXELS);
    platform::text_screen_render(s, true, std::span<uint8_t, platform::TEXT_PIXELS>(on));
    platform::text_screen_render(s, false, std::span<uint8_t, platform::TEXT_PIXELS>(off));
    auto expect_cell = [&](const std::vector<uint8_t>& px, int row, int column, char c,
                           bool cursor) {
        const auto& g = platform::text_glyph(static_cast<unsigned char>(c));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 9; ++x) {
                bool ink = (g[y] >> (8 - x)) & 1 || (cursor && (y == 13 || y == 14));
                // A line is 720 pixels, 80 cells of 9. The cell of 'z' therefore starts at 16 *
                // 720 + 2 * 9 = 11538.
                ASSERT_EQ(px[(row * 16 + y) * 720 + column * 9 + x], ink ? platform::TEXT_INK : 0)
                    << c << " at " << x << "," << y;
            }
    };
    expect_cell(off, 0, 0, 'A', false);
    expect_cell(off, 1, 2, 'z', false);
    expect_cell(off, 1, 3, ' ', false);
    expect_cell(on, 1, 3, ' ', true); // the cursor: where the next character goes
    // The bottom right cell ends at pixel 399 * 720 + 719 = 287999, so this also covers the far
    // end of the picture.
    expect_cell(on, 24, 79, ' ', false);
    // On for 8 refreshes, off for 8.
    for (int64_t frame : {0, 7, 16, 23}) EXPECT_TRUE(platform::text_cursor_visible(frame));
    // Frame 8 is the first one off, and 24 the first one off in the second cycle of 16.
    for (int64_t frame : {8, 15, 24}) EXPECT_FALSE(platform::text_cursor_visible(frame));
    platform::text_screen_clear();
}

} // namespace
