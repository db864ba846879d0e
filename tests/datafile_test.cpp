// The data-file builder: PCX layout, fit checks and reduction, and the file the build made.
#include "assets/data_file.h"
#include "assets/pcx.h"
#include "datafile/builder.h"
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Checks the builder from both ends. The Builder tests hand small synthetic images to pcx_file and
// fit_picture and inspect the bytes or the exception text, while the DataFile tests read the
// finished file at DATA_PATH, mostly through load_picture with each row's start and end. The last
// test runs the builder program itself and compares its output files and PNG dumps. The table in
// picture_rows drives the checks that cover all listed pictures, and failure_of turns a refusal
// into text that can be searched.
const std::string DATA_PATH = std::string(ZELKMIRL_DATA_DIR) + "/" + DATA_FILE_NAME;

// Reads 16 bits with the low byte first, as PCX headers store them: bytes 5, 0 give 5.
unsigned word(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}

// Alternating values of 192 and more: every pixel costs a count byte and a value byte.
content::Image costly(int w, int h) {
    content::Image im(w, h);
    // Neighbours differ, so no run is longer than one, and a value with both top bits set would be
    // read as a run count if stored bare. A row 40 pixels wide therefore takes 80 bytes.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) im.at(x, y) = static_cast<uint8_t>(0xC0 + (x % 2));
    return im;
}

// Takes the image by value because fit_picture may reduce the one it is given; the caller's
// picture stays as it was. An empty result means the picture was accepted.
std::string failure_of(const DataRow& row, const content::PictureNeeds& needs, content::Image im) {
    try {
        content::fit_picture(row, needs, im);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(Builder, PcxFileHasTheZSoftHeaderAndThePaletteInTheLastBytes) {
    content::Image im(6, 3);
    // The cast wraps, so component 300 holds 44; the check of the stored palette applies the same
    // cast.
    for (size_t i = 0; i < 768; ++i) im.palette[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> f = content::pcx_file(im, 2000);
    ASSERT_EQ(f.size(), 2000u);
    EXPECT_EQ(f[0], 10);
    EXPECT_EQ(f[1], 5);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(f[3], 8);
    EXPECT_EQ(word(f, 4), 0u);
    EXPECT_EQ(word(f, 6), 0u);
    // The far corner is inclusive: 6 pixels across are stored as 5 and 3 rows as 2, while the
    // bytes per line at offset 66 hold the full 6.
    EXPECT_EQ(word(f, 8), 5u);
    EXPECT_EQ(word(f, 10), 2u);
    EXPECT_EQ(f[65], 1);
    EXPECT_EQ(word(f, 66), 6u);
    // The marker and 768 palette bytes are counted back from the end of the row, not from the end
    // of the pixel data, so here the marker sits at 1231.
    EXPECT_EQ(f[2000 - 769], 0x0C);
    for (size_t i = 0; i < 768; ++i) ASSERT_EQ(f[2000 - 768 + i], static_cast<uint8_t>(i));
    // Three rows of six zeros: one run per row, then zero padding up to the marker.
    const std::vector<uint8_t> rle = {0xC6, 0, 0xC6, 0, 0xC6, 0};
    // A run byte is 0xC0 plus its length, hence 0xC6 for six pixels. The data starts after the
    // 128-byte header and its six bytes end at 134, where the padding begins.
    EXPECT_TRUE(std::equal(rle.begin(), rle.end(), f.begin() + 128));
    EXPECT_TRUE(std::all_of(f.begin() + 134, f.end() - 769, [](uint8_t b) { return b == 0; }));
}

TEST(Builder, ARowThatCannotFitFailsWithItsLabelAndBothSizes) {
    // The room is end minus start, 1,663 bytes. A start other than zero catches code that takes
    // the end offset for the size.
    const DataRow row{"TEST_ROW", 100, 1763};
    // Header, two bytes for each of 1,200 pixels, then marker and palette: 3,297 bytes, well over
    // the room.
    const size_t encoded = 128 + 40 * 30 * 2 + 769;
    std::string message = failure_of(row, content::placed_at(0, 0), costly(40, 30));
    EXPECT_NE(message.find("TEST_ROW"), std::string::npos) << message;
    EXPECT_NE(message.find(std::to_string(encoded)), std::string::npos) << message;
    EXPECT_NE(message.find("1663"), std::string::npos) << message;
}

// Lives outside the test so that the lambda there can record its calls without capturing anything.
// The test clears it first, so a repeated run in the same process does not see old levels.
std::vector<int> reduce_levels;

TEST(Builder, ReduceIsCalledWithRisingLevelsUntilThePictureFits) {
    reduce_levels.clear();
    content::Image im = costly(40, 30);
    // Each level makes more rows flat; from level 3 on the picture fits 1,663 bytes.
    im.reduce = [](content::Image& image, int level) {
        reduce_levels.push_back(level);
        // Integer division gives 7, 15, 22 and 30 flat rows for levels 1 to 4; the second bound
        // keeps higher levels inside the image. A flat row of 40 pixels is a single run of two
        // bytes.
        for (int y = 0; y < image.height * level / 4 && y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) image.at(x, y) = 1;
    };
    // Rows flat at level 3: 22 of 30 -> 8 costly rows of 80 bytes, 22 rows of 2 bytes.
    ASSERT_LE(128 + 8 * 80 + 22 * 2 + 769, 1663);
    // Level 2 leaves 15 costly rows and 2,127 bytes, which is too many, while level 3 comes to
    // 1,581. Both asserts guard the test's own arithmetic: if the sizes change, the expected
    // levels must change with them.
    ASSERT_GT(128 + 15 * 80 + 15 * 2 + 769, 1663);
    const DataRow row{"TEST_ROW", 0, 1663};
    int level = -1;
    std::vector<uint8_t> bytes = content::fit_picture(row, content::placed_at(0, 0), im, &level);
    // The list starts at 1, so the callback is not asked for level 0, and it stops at the first
    // level that fits.
    EXPECT_EQ(reduce_levels, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(level, 3);
    EXPECT_EQ(bytes.size(), 1663u);
    // Row 21 is the last one flattened at level 3 and still costly at level 2, so this pixel tells
    // the two apart.
    EXPECT_EQ(im.at(0, 21), 1) << "the picture written is the reduced one";

    // A reduction that never helps gives up with the sizes.
    content::Image stubborn = costly(40, 30);
    // The callback returns nothing, so only the encoded size can show that it did not help. The
    // fit has to end by throwing instead of asking for higher levels forever.
    stubborn.reduce = [](content::Image&, int) {};
    std::string message = failure_of(row, content::placed_at(0, 0), stubborn);
    EXPECT_NE(message.find("TEST_ROW"), std::string::npos) << message;
    EXPECT_NE(message.find("1663"), std::string::npos) << message;
}

TEST(Builder, PicturesMustMeetTheirScenesNeeds) {
    // These flat pictures encode to far less than 100,000 bytes, so a refusal comes from the
    // scene's needs and not from the room.
    const DataRow row{"SOME_PIC", 0, 100000};
    content::Image small(318, 200), dark(320, 200), sprite(120, 100);
    dark.fill_rect(0, 0, 320, 200, 20);
    // One pixel is enough to break the lower limit of 16. The white-entry case allows values from
    // 0, so this pixel passes there and the palette is what fails.
    dark.at(5, 5) = 3;
    struct Case {
        const char* name;
        content::PictureNeeds needs;
        content::Image image;
        const char* says;
    };
    // Each image breaks the rule its case names, and the text sought is the offending measurement.
    // At (210, 110) the 120x100 sprite would reach 330 across and 210 down.
    const Case cases[] = {
        {"too narrow", content::exactly(320, 200), small, "318x200"},
        {"index below 16", {320, 320, 200, 200, 16, 255, false}, dark, "pixel value 3"},
        {"no white at 255", {320, 320, 200, 200, 0, 255, true}, dark, "entry 255"},
        {"off screen at (210, 110)", content::placed_at(210, 110), sprite, "120x100"},
    };
    for (const Case& c : cases) {
        std::string message = failure_of(row, c.needs, c.image);
        EXPECT_NE(message.find("SOME_PIC"), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
    }
    // The right and bottom edges are inclusive limits: 200 + 120 is exactly 320 and 100 + 100
    // exactly 200, so this placement is accepted.
    EXPECT_EQ(failure_of(row, content::placed_at(200, 100), sprite), "");
}

// What each picture row of the built file must load as: exact sizes, or the room it has.
struct Expect {
    DataRow row;
    // Inclusive limits; an equal minimum and maximum demand an exact size.
    int min_w, max_w, min_h, max_h;
};
Expect full(const DataRow& r) {
    return {r, 320, 320, 200, 200};
}
Expect square(const DataRow& r) {
    return {r, 256, 256, 256, 256};
}
// The position is where the sprite's top left corner goes, and the limits are what remains of the
// screen: at (80, 55) it may be up to 240 by 145.
Expect sprite(const DataRow& r, int x, int y) {
    return {r, 1, 320 - x, 1, 200 - y};
}

// A picture row missing from this table escapes the size, marker and PNG checks, so a new one must
// be added here. The limit of 65536 leaves the height open, being the most a 16-bit inclusive
// corner can express.
const std::vector<Expect>& picture_rows() {
    static const std::vector<Expect> rows = {
        sprite(SLIDE_SPRITE_1, 10, 10),
        sprite(SLIDE_SPRITE_2, 80, 55),
        sprite(SLIDE_SPRITE_3, 200, 30),
        sprite(SLIDE_SPRITE_4, 120, 100),
        full(SLIDE_BACKGROUND),
        full(OPENING_PIC_1),
        full(OPENING_PIC_2),
        full(OPENING_PIC_3),
        full(OPENING_PIC_4),
        full(OPENING_PIC_5),
        full(OPENING_PIC_6),
        full(OPENING_PIC_7),
        full(OPENING_PIC_8),
        full(OPENING_PIC_9),
        full(TREE_PIC),
        full(DISC_BACKGROUND),
        full(REMAP_PIC),
        full(OBJECTS_PIC),
        full(SCROLLER_PIC),
        full(GREETINGS_PIC),
        {GLYPH_PIC, 320, 320, 1, 65536},
        {DISC_TEXTURE, 256, 256, 256, 65536},
        square(TREE_TEXTURE),
        square(MESH_TEXTURE),
    };
    return rows;
}

TEST(DataFile, EveryPictureRowLoadsWithItsSizeAndPalette) {
    for (const Expect& e : picture_rows()) {
        testing::internal::CaptureStdout();
        Picture* p = load_picture(DATA_PATH.c_str(), e.row.start, e.row.end);
        // The capture is closed before an assertion can leave the test, and the loader's own words
        // then go into the failure message.
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(p, nullptr) << e.row.label << ": " << out;
        EXPECT_EQ(p->version, 5) << e.row.label;
        EXPECT_NE(p->palette, nullptr) << e.row.label;
        EXPECT_GE(p->width, e.min_w) << e.row.label;
        EXPECT_LE(p->width, e.max_w) << e.row.label;
        EXPECT_GE(p->height, e.min_h) << e.row.label;
        EXPECT_LE(p->height, e.max_h) << e.row.label;
    }
}

TEST(DataFile, ScenePixelRulesHold) {
    Picture* remap = load_picture(DATA_PATH.c_str(), REMAP_PIC.start, REMAP_PIC.end);
    ASSERT_NE(remap, nullptr);
    // Together with the limit of 15 on the glyph pixels below, this keeps the two pictures on
    // separate palette entries.
    for (int i = 0; i < 64000; ++i) ASSERT_GE(remap->pixels[i], 16) << "REMAP_PIC pixel " << i;
    // Entry 255 starts at 3 * 255 = 765, and 63 is full brightness for a 6-bit component, so the
    // three checks ask for white.
    EXPECT_EQ(remap->palette->rgb[765], 63);
    EXPECT_EQ(remap->palette->rgb[766], 63);
    EXPECT_EQ(remap->palette->rgb[767], 63);
    Picture* glyphs = load_picture(DATA_PATH.c_str(), GLYPH_PIC.start, GLYPH_PIC.end);
    ASSERT_NE(glyphs, nullptr);
    for (int i = 0; i < glyphs->width * glyphs->height; ++i)
        ASSERT_LE(glyphs->pixels[i], 15) << "GLYPH_PIC pixel " << i;
}

TEST(DataFile, SlideshowPicturesAreDrawnInTheBackgroundsColours) {
    // The scene shows the sprites through the background's palette; each sprite carries the
    // same one, so what the builder's preview shows is what the scene shows.
    Picture* background =
        load_picture(DATA_PATH.c_str(), SLIDE_BACKGROUND.start, SLIDE_BACKGROUND.end);
    ASSERT_NE(background, nullptr);
    for (const DataRow& row : {SLIDE_SPRITE_1, SLIDE_SPRITE_2, SLIDE_SPRITE_3, SLIDE_SPRITE_4}) {
        Picture* sprite = load_picture(DATA_PATH.c_str(), row.start, row.end);
        ASSERT_NE(sprite, nullptr) << row.label;
        EXPECT_TRUE(
            std::equal(sprite->palette->rgb, sprite->palette->rgb + 768, background->palette->rgb))
            << row.label;
        int opaque = 0;
        // Zero pixels are skipped by draw_sprite, so a sprite made only of them would load
        // properly and show nothing.
        for (int i = 0; i < sprite->width * sprite->height; ++i) opaque += sprite->pixels[i] != 0;
        EXPECT_GT(opaque, 0) << row.label << " is all transparent";
    }
}

TEST(DataFile, LayoutKeepsUnreadRangesZeroAndReachesTheScrollText) {
    std::string file = test::read_file(DATA_PATH);
    // Stops on a short file before the loops below index into it.
    ASSERT_GE(file.size(), static_cast<size_t>(SCROLL_TEXT.start));
    for (const DataRow& row : {UNREAD_1, UNREAD_2, UNREAD_3})
        for (int32_t i = row.start; i < row.end; ++i)
            ASSERT_EQ(file[static_cast<size_t>(i)], 0) << "unread byte " << i;
    // Every picture row carries the palette marker where a PCX reader expects it.
    for (const Expect& p : picture_rows())
        EXPECT_EQ(static_cast<uint8_t>(file[static_cast<size_t>(p.row.end - 769)]), 0x0C)
            << p.row.label;
}

TEST(DataFile, BuilderIsDeterministicAndDumpsPictures) {
    std::string dir = test::temp_dir("mkdata");
    std::string a = dir + "/a.dat", b = dir + "/b.dat";
    // The second run starts only if the first succeeds, so a zero status covers both. Since only
    // the second dumps PNGs, equal files also show that dumping leaves the data unchanged.
    std::string cmd = std::string(ZELKMIRL_MKDATA_BIN) + " " + a + " && " + ZELKMIRL_MKDATA_BIN +
                      " --png " + dir + " " + b;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(test::read_file(a), test::read_file(b));
    // Each dump is the picture the data file holds: its indices, and its palette as the PCX
    // stores it (8 bits a component, in the row's last 768 bytes).
    const std::string file = test::read_file(b);
    for (const Expect& p : picture_rows()) {
        SCOPED_TRACE(p.row.label);
        test::ReadBack png = test::read_png(dir + "/" + p.row.label + ".png");
        ASSERT_TRUE(png.ok);
        // Only a palette PNG holds indices that can be compared directly with the picture's
        // pixels.
        ASSERT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
        testing::internal::CaptureStdout();
        Picture* picture = load_picture(b.c_str(), p.row.start, p.row.end);
        const std::string said = testing::internal::GetCapturedStdout();
        ASSERT_NE(picture, nullptr) << said;
        EXPECT_EQ(png.width, picture->width);
        EXPECT_EQ(png.height, picture->height);
        const size_t pixels = static_cast<size_t>(picture->width) * picture->height;
        EXPECT_TRUE(png.pixels == std::vector<uint8_t>(picture->pixels, picture->pixels + pixels));
        ASSERT_EQ(png.palette.size(), 256u);
        // The palette is read from the raw file because the loaded one holds 6-bit components: a
        // stored 255 becomes 63 there, and a difference in the low two bits would go unseen.
        const size_t palette_at = static_cast<size_t>(p.row.end - 768);
        for (size_t i = 0; i < 256; ++i) {
            const auto stored = [&](size_t k) {
                return static_cast<uint8_t>(file[palette_at + i * 3 + k]);
            };
            EXPECT_TRUE(png.palette[i].red == stored(0) && png.palette[i].green == stored(1) &&
                        png.palette[i].blue == stored(2))
                << "colour " << i;
        }
    }
}

} // namespace
