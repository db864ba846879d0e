// Indexed PNG writer: what is written reads back exactly.
#include "platform/recording/png_writer.h"
#include "test_support.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <png.h>
#include <vector>

namespace {

using test::read_png;
using test::ReadBack;

TEST(PngWriter, IndicesPaletteAndAspectReadBackExactly) {
    const int w = 7, h = 3; // odd width: no row padding hides an off-by-one
    std::vector<uint8_t> pixels(w * h);
    for (int i = 0; i < w * h; ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 5);
    std::array<uint8_t, 768> dac6{};
    for (int i = 0; i < 768; ++i) dac6[i] = static_cast<uint8_t>((i * 11) % 64);
    std::string path = test::temp_dir("png_writer") + "/a.png";
    ASSERT_TRUE(platform::write_indexed_png(path, pixels, w, h, dac6, true));

    ReadBack r = read_png(path);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
    EXPECT_EQ(r.bit_depth, 8);
    EXPECT_EQ(r.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(r.pixels, pixels);
    ASSERT_EQ(r.palette.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        // 6-bit c shows as c * 4 plus its top two bits: 0 -> 0, 63 -> 255.
        int c[3] = {dac6[i * 3], dac6[i * 3 + 1], dac6[i * 3 + 2]};
        EXPECT_EQ(r.palette[i].red, c[0] * 4 + c[0] / 16) << i;
        EXPECT_EQ(r.palette[i].green, c[1] * 4 + c[1] / 16) << i;
        EXPECT_EQ(r.palette[i].blue, c[2] * 4 + c[2] / 16) << i;
    }
    // Pixels 5 wide by 6 high: 6 per unit across, 5 down.
    ASSERT_TRUE(r.has_phys);
    EXPECT_EQ(r.phys_x, 6u);
    EXPECT_EQ(r.phys_y, 5u);
    EXPECT_EQ(r.phys_unit, PNG_RESOLUTION_UNKNOWN);
}

TEST(PngWriter, NoAspectChunkUnlessAsked) {
    std::vector<uint8_t> pixels(4, 1);
    std::array<uint8_t, 768> dac6{};
    dac6[3] = 63;
    std::string path = test::temp_dir("png_writer_plain") + "/b.png";
    ASSERT_TRUE(platform::write_indexed_png(path, pixels, 2, 2, dac6, false));
    ReadBack r = read_png(path);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.has_phys);
    EXPECT_EQ(r.palette[1].red, 255);
    EXPECT_EQ(r.palette[1].green, 0);
}

TEST(PngWriter, FailsCleanly) {
    std::array<uint8_t, 768> dac6{};
    std::vector<uint8_t> pixels(16);
    std::string dir = test::temp_dir("png_writer_fail");
    EXPECT_FALSE(platform::write_indexed_png(dir + "/missing/c.png", pixels, 4, 4, dac6, true));
    // Fewer pixels than the picture needs: refused, never read past the buffer.
    EXPECT_FALSE(platform::write_indexed_png(dir + "/d.png", pixels, 5, 4, dac6, true));
    EXPECT_FALSE(platform::write_indexed_png(dir + "/e.png", pixels, 0, 4, dac6, true));
    EXPECT_FALSE(platform::write_indexed_png("/dev/full", pixels, 4, 4, dac6, true));
}

} // namespace
