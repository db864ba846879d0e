// PCX reader: runs, block ends, short streams, palettes, messages and the mended headers.
#include "assets/pcx.h"
#include "datafile/pcx_writer.h"
#include "test_support.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A header written out by hand: only the fields the reader looks at are set.
Bytes header(uint8_t version, unsigned x_min, unsigned y_min, unsigned x_max, unsigned y_max,
             uint8_t manufacturer = 10) {
    // Value-initialised to 128 zero bytes, so fields not set below, among them everything from
    // byte 12 on, read as zero.
    Bytes h(128, 0);
    h[0] = manufacturer;
    h[1] = version;
    // Stores a 16-bit field low byte first and drops bits above 15. The x_max of 5122 used further
    // down is 0x1402, so 0x02 goes to byte 8 and 0x14 to byte 9.
    auto put = [&](int at, unsigned v) {
        h[at] = static_cast<uint8_t>(v & 0xFF);
        h[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put(4, x_min);
    put(6, y_min);
    put(8, x_max);
    put(10, y_max);
    return h;
}

// The left operand is taken by value, so it can be extended and returned while the caller's vector
// stays as it was; that lets header, data and padding be chained in one expression.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The stream is a temporary that dies at the end of the statement, which flushes and closes the
// file before the path is returned. A load that follows therefore sees the complete bytes. An
// existing file at the path is replaced.
std::string write_to(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string write_temp(const Bytes& bytes) {
    return write_to(test::temp_dir("pcx") + "/pictures.dat", bytes);
}

// One load with what it printed on each stream.
struct Load {
    // Null after a failed load, so tests check it before touching the pixels.
    Picture* picture;
    std::string out, err;
};

Load load(const std::string& path, int32_t start, int32_t end) {
    // Each capture must be ended by its matching Get call, since googletest allows one capture per
    // stream at a time. Nothing but the load runs in between, so the strings hold just its
    // messages.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Picture* p = load_picture(path.c_str(), start, end);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {p, out, err};
}

Bytes pixels_of(const Picture* p) {
    // Copies width x height bytes, not the whole pixel block, which can be larger. The cast makes
    // the product a size_t before it is added to the pointer.
    return Bytes(p->pixels, p->pixels + static_cast<size_t>(p->width) * p->height);
}

TEST(Pcx, CountZeroRunWritesNothingAndConsumesItsValue) {
    // Four pixels wide: C0 55 is a run of zero and must vanish, C2 07 gives 7, 7, and 01 02 are
    // literals. If 55 were left in the stream it would show up as the first pixel.
    std::string path =
        write_temp(header(4, 0, 0, 3, 0) + Bytes{0xC0, 0x55, 0xC2, 0x07, 0x01, 0x02});
    Load l = load(path, 0, 0);
    ASSERT_NE(l.picture, nullptr);
    EXPECT_EQ(pixels_of(l.picture), (Bytes{7, 7, 1, 2}));
    EXPECT_EQ(l.out + l.err, "");
}

TEST(Pcx, RunWhoseCountEndsABlockTakesItsValueFromTheNext) {
    // The blocks are counted from the image data (start + 128): 5,119 literal bytes put the
    // count byte last in the first block and its value first in the second.
    for (int32_t start : {0, 333}) {
        // With the count byte these make 5,120 bytes, one block. The row is 5119 + 3 + 1 = 5123
        // pixels wide.
        const int literals = 5119;
        Bytes data;
        // Values stay below 100, under 0xC0, so none of them is taken for a run count.
        for (int i = 0; i < literals; ++i) data.push_back(static_cast<uint8_t>(i % 100));
        data.push_back(0xC3);
        data.push_back(42);
        data.push_back(9); // one more literal after the run
        Bytes file =
            Bytes(static_cast<size_t>(start), 0xEE) + header(4, 0, 0, literals + 4 - 1, 0) + data;
        Load l = load(write_temp(file), start, 0);
        ASSERT_NE(l.picture, nullptr) << "start " << start;
        Bytes expected(data.begin(), data.begin() + literals);
        // Adds four 42s after the literals; the last is then overwritten by the 9 that follows the
        // run of three.
        expected.resize(literals + 4, 42);
        expected.back() = 9;
        EXPECT_EQ(pixels_of(l.picture), expected) << "start " << start;
    }
}

TEST(Pcx, VersionFourHasNoPaletteAndIgnoresTheEnd) {
    // Zero, a negative offset and one far past the file would each make a palette read fail, so
    // success shows that none was tried.
    for (int32_t end : {0, -5, 1 << 30}) {
        Load l = load(write_temp(header(4, 0, 0, 1, 0) + Bytes{3, 4}), 0, end);
        ASSERT_NE(l.picture, nullptr) << "end " << end;
        EXPECT_EQ(l.picture->version, 4);
        EXPECT_EQ(l.picture->palette, nullptr);
        EXPECT_EQ(l.out + l.err, "");
    }
}

TEST(Pcx, PaletteComesFromTheLast768BytesBeforeTheEndReducedToSixBits) {
    // Padding, a wrong marker and bytes after the end: none of it matters.
    Bytes palette(768);
    for (size_t i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 7 + 3);
    // The palette starts at 50 + 128 + 2 + 300 + 1 = 481, and end is 1249, so end - 768 lands on
    // it. C4 10 already fills all four pixels, which keeps the C5 padding from being decoded.
    Bytes file = Bytes(50, 0xAB) + header(5, 0, 0, 1, 1) + Bytes{0xC4, 0x10} + Bytes(300, 0xC5) +
                 Bytes{0x00} + palette + Bytes(1000, 0xFF);
    int32_t end = static_cast<int32_t>(file.size()) - 1000;
    Load l = load(write_temp(file), 50, end);
    ASSERT_NE(l.picture, nullptr);
    ASSERT_NE(l.picture->palette, nullptr);
    for (size_t i = 0; i < 768; ++i) ASSERT_EQ(l.picture->palette->rgb[i], palette[i] >> 2) << i;
    EXPECT_EQ(pixels_of(l.picture), (Bytes{0x10, 0x10, 0x10, 0x10}));
}

TEST(Pcx, SizeComesFromBothCorners) {
    // Both corners are inclusive: 13 - 10 + 1 = 4 across and 9 - 7 + 1 = 3 down.
    Load l = load(write_temp(header(4, 10, 7, 13, 9) + Bytes(12, 1)), 0, 0);
    ASSERT_NE(l.picture, nullptr);
    EXPECT_EQ(l.picture->width, 4);
    EXPECT_EQ(l.picture->height, 3);
}

TEST(Pcx, ShortStreamKeepsThePixelsItGotAndTheRestZero) {
    // A 10 x 10 picture whose stream yields two literals and a run of three: 5 pixels, leaving 95
    // at zero.
    Load l = load(write_temp(header(4, 0, 0, 9, 9) + Bytes{5, 6, 0xC3, 8}), 0, 0);
    ASSERT_NE(l.picture, nullptr);
    Bytes expected(100, 0);
    expected[0] = 5;
    expected[1] = 6;
    expected[2] = expected[3] = expected[4] = 8;
    EXPECT_EQ(pixels_of(l.picture), expected);
    EXPECT_EQ(l.out + l.err, "");
}

TEST(Pcx, RunIsCutAtTheLastPixelAndThePixelBlockIsAtLeast64KZeroed) {
    // The run asks for five pixels where three exist. Neither its surplus nor the trailing 44
    // bytes may appear behind the picture.
    Load l = load(write_temp(header(4, 0, 0, 2, 0) + Bytes{0xC5, 9, 0x44, 0x44}), 0, 0);
    ASSERT_NE(l.picture, nullptr);
    EXPECT_EQ(pixels_of(l.picture), (Bytes{9, 9, 9}));
    // A 320x200 copy or a 256x256 texture read from this tiny picture stays in its block.
    for (size_t i = 3; i < 65536; ++i) ASSERT_EQ(l.picture->pixels[i], 0) << i;
}

TEST(Pcx, TwoLoadsGiveIndependentRecords) {
    Bytes palette(768, 200);
    std::string path = write_temp(header(5, 0, 0, 1, 0) + Bytes{1, 2, 0x0C} + palette);
    // Header, two pixels plus the 0C marker, then the palette: 899, exactly the file's length.
    int32_t end = 128 + 3 + 768;
    Load a = load(path, 0, end), b = load(path, 0, end);
    ASSERT_NE(a.picture, nullptr);
    ASSERT_NE(b.picture, nullptr);
    EXPECT_NE(a.picture, b.picture);
    EXPECT_NE(a.picture->pixels, b.picture->pixels);
    EXPECT_NE(a.picture->palette, b.picture->palette);
    // Writing through the first record would show in the second if the two loads shared a buffer.
    a.picture->pixels[0] = 77;
    a.picture->palette->rgb[0] = 1;
    EXPECT_EQ(b.picture->pixels[0], 1);
    EXPECT_EQ(b.picture->palette->rgb[0], 200 >> 2);
}

TEST(Pcx, EveryFailurePrintsItsMessageOnItsStream) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t start, end;
        const char* out;
        const char* err;
    };
    // Enough for a 2 x 2 picture, so the palette cases fail on their end offset and not on the
    // pixels: 5000 - 768 lies past the 132-byte file, and 100 - 768 is negative.
    Bytes pixels(4, 1);
    const Case cases[] = {
        {"header beyond the file", Bytes(50, 0), 0, 0, "", "Error reading file!\n"},
        {"start beyond the file", header(4, 0, 0, 1, 1) + pixels, 4000, 0, "",
         "Error reading file!\n"},
        {"not ZSoft", header(4, 0, 0, 1, 1, 11) + pixels, 0, 0, "Not a PCX file!", ""},
        {"Xmax below Xmin", header(4, 5, 0, 4, 1) + pixels, 0, 0, "Not a PCX file!", ""},
        {"Ymax below Ymin", header(4, 0, 9, 1, 2) + pixels, 0, 0, "Not a PCX file!", ""},
        {"absurd size", header(4, 0, 0, 65535, 65535) + pixels, 0, 0,
         "Not enough memory to allocate buffer\n", ""},
        {"palette beyond the file", header(5, 0, 0, 1, 1) + pixels, 0, 5000, "",
         "Error reading file!\n"},
        {"palette before the file", header(5, 0, 0, 1, 1) + pixels, 0, 100, "",
         "Error reading file!\n"},
    };
    for (const Case& c : cases) {
        Load l = load(write_temp(c.file), c.start, c.end);
        EXPECT_EQ(l.picture, nullptr) << c.name;
        EXPECT_EQ(l.out, c.out) << c.name;
        EXPECT_EQ(l.err, c.err) << c.name;
    }
    Load missing = load("/nonexistent/zelkmirl.dat", 0, 0);
    EXPECT_EQ(missing.picture, nullptr);
    EXPECT_EQ(missing.out, "Cannot open input file /nonexistent/zelkmirl.dat.\n");
    EXPECT_EQ(missing.err, "");
}

TEST(Pcx, WhatTheBuilderWritesReadsBack) {
    // Odd width, runs longer than 63, lone values of 192 and more, a row of one colour.
    content::Image im(37, 5);
    // Row 2 is all 200, which is above 0xBF and so cannot be stored as a bare literal.
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            im.at(x, y) = static_cast<uint8_t>(y == 2 ? 200 : (x * 31 + y * 7) % 256);
    for (size_t i = 0; i < 768; ++i) im.palette[i] = static_cast<uint8_t>(255 - i % 256);
    content::Image wide(300, 2);
    // Runs of 150 exceed the six-bit count's limit of 63, so each needs at least three pieces.
    for (int x = 0; x < 300; ++x) wide.at(x, 1) = x < 150 ? 0xC0 : 0xFF;
    for (const content::Image* image : {&im, &wide}) {
        // The 57 spare bytes separate the end of the range from the tightest fit. The reader takes
        // the palette from the range's last 768 bytes, so the writer has to place it there.
        const size_t range = content::pcx_size(*image) + 57;
        Bytes file = Bytes(1000, 0x33) + content::pcx_file(*image, range) + Bytes(10, 0x44);
        Load l = load(write_temp(file), 1000, static_cast<int32_t>(1000 + range));
        ASSERT_NE(l.picture, nullptr);
        EXPECT_EQ(l.picture->version, 5);
        EXPECT_EQ(l.picture->width, image->width);
        EXPECT_EQ(l.picture->height, image->height);
        EXPECT_EQ(pixels_of(l.picture), image->pixels);
        ASSERT_NE(l.picture->palette, nullptr);
        for (size_t i = 0; i < 768; ++i)
            ASSERT_EQ(l.picture->palette->rgb[i], image->palette[i] >> 2) << i;
    }
}

TEST(Pcx, RandomStreamsNeverReadOrWriteOutsideTheirBlocks) {
    // Whatever the bytes say, a load either fails with a message or returns a picture whose
    // pixel block covers width x height (the sanitizers watch the rest).
    const std::string path = test::temp_dir("pcx-random") + "/pictures.dat";
    // A fixed seed repeats the same number sequence on each run, so a failing round can be
    // reproduced.
    uint32_t seed = 12345;
    // The comma steps the generator first, then yields bits 16 to 30, a value from 0 to 32767.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 300; ++round) {
        // A maximum can fall below its minimum here, so refused sizes are exercised as well as
        // pictures of up to 700 x 300.
        Bytes file = header(static_cast<uint8_t>(next() % 7), next() % 4, next() % 4, next() % 700,
                            next() % 300);
        size_t length = next() % 9000;
        for (size_t i = 0; i < length; ++i) file.push_back(static_cast<uint8_t>(next() & 0xFF));
        // Ranges from 0 to 1999 past the file's end, so the palette may lie before, inside or
        // beyond the file.
        auto end = static_cast<int32_t>(next() % (file.size() + 2000));
        Load l = load(write_to(path, file), 0, end);
        if (!l.picture) {
            EXPECT_NE(l.out + l.err, "") << "round " << round;
            continue;
        }
        size_t total = static_cast<size_t>(l.picture->width) * l.picture->height;
        uint8_t sum = 0;
        // Reads each byte of the block, at least 64K even for a tiny picture, so that a short
        // allocation trips the sanitizer.
        for (size_t i = 0; i < std::max<size_t>(total, 65536); ++i) sum ^= l.picture->pixels[i];
        (void)sum;
    }
}

} // namespace
