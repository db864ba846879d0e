// The default pictures keep the rules that make the show safe to watch: the tunnel's columns
// (each screen pixel runs down one in about a second) swing past a flash step at most once, and
// nothing the polar disc can change on screen is a saturated red.
#include "assets/data_file.h"
#include "assets/pcx.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

const std::string DATA_PATH = std::string(ZELKMIRL_DATA_DIR) + "/" + DATA_FILE_NAME;

// A 6-bit DAC component as screenshots widen it, linearised (sRGB).
double linear(uint8_t dac) {
    double c = ((dac << 2) | (dac >> 4)) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::array<double, 3> linear_rgb(const Picture* palette_of, uint8_t index) {
    const uint8_t* c = palette_of->palette->rgb + 3 * index;
    return {linear(c[0]), linear(c[1]), linear(c[2])};
}

double luminance(const std::array<double, 3>& c) {
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

// Opposing changes of at least 0.1 from the last extreme, the darker state below 0.8, along a
// column read cyclically: the count of one pass, after a first pass has settled the extremes.
int column_transitions(const Picture* tunnel, const Picture* palette_of, int x) {
    auto at = [&](int y) {
        return luminance(linear_rgb(palette_of, tunnel->pixels[y * tunnel->width + x]));
    };
    double extreme = at(0);
    int direction = -1, counted = 0; // as if at a trough; the first pass settles it
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 0; y < tunnel->height; ++y) {
            double l = at(y);
            bool rise = direction < 0 && l - extreme >= 0.1;
            bool fall = direction > 0 && extreme - l >= 0.1;
            if (rise || fall) {
                if (pass == 1 && std::min(l, extreme) < 0.8) ++counted;
                direction = -direction;
                extreme = l;
            } else if (direction > 0 ? l > extreme : l < extreme) {
                extreme = l;
            }
        }
    return counted;
}

TEST(FlashSafeContent, TunnelColumnsSwingPastAFlashStepAtMostOnce) {
    Picture* tunnel = load_picture(DATA_PATH.c_str(), OBJECTS_PIC.start, OBJECTS_PIC.end);
    ASSERT_NE(tunnel, nullptr);
    ASSERT_NE(tunnel->palette, nullptr);
    int ringed = 0;
    for (int x = 0; x < tunnel->width; ++x) {
        int n = column_transitions(tunnel, tunnel, x);
        EXPECT_LE(n, 2) << "column " << x;
        ringed += n > 0;
    }
    // The bright ring is still there, on part of each plate.
    EXPECT_GT(ringed, tunnel->width / 4);
    EXPECT_LT(ringed, tunnel->width / 2);
}

TEST(FlashSafeContent, NothingTheDiscChangesIsASaturatedRed) {
    Picture* background =
        load_picture(DATA_PATH.c_str(), DISC_BACKGROUND.start, DISC_BACKGROUND.end);
    Picture* texture = load_picture(DATA_PATH.c_str(), DISC_TEXTURE.start, DISC_TEXTURE.end);
    ASSERT_NE(background, nullptr);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(background->palette, nullptr);
    auto saturated_red = [&](uint8_t index) {
        auto c = linear_rgb(background, index);
        double sum = c[0] + c[1] + c[2];
        return sum > 0 && c[0] >= 0.8 * sum;
    };
    // Every texel the disc can read, shown through the background's palette.
    for (int v = 1; v < 128; ++v)
        for (int u = 0; u < 256; ++u)
            ASSERT_FALSE(saturated_red(texture->pixels[u + 512 * v])) << u << ", " << v;
    // The backdrop where the disc's edge wobbles (it reaches 98 pixels from its centre), and
    // the still letters, outside it, which keep their reds.
    int reds_outside = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            bool red = saturated_red(background->pixels[y * 320 + x]);
            if (std::hypot(x - 240, y - 89) < 100)
                ASSERT_FALSE(red) << x << ", " << y;
            else
                reds_outside += red;
        }
    EXPECT_GT(reds_outside, 1000);
}

} // namespace
