// The displacement-map renderers and the ring ripple against a per-pixel reference.
#include "effects/remap.h"

#include "effects/tables.h"
#include "remap_reference.h"
#include "screen/screen.h"
#include "test_support.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using test::reference_band;
using test::reference_ripple;

using Renderer = void (*)(uint32_t, const uint16_t*, const uint16_t*, int32_t, int32_t);

// A linear congruential step in uint32_t wraps modulo 2^32, so a seed gives the same bytes on
// every run. The seed advances before the first byte is taken, and only its top eight bits are
// used.
std::vector<uint8_t> pattern_bytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

// The same recurrence as pattern_bytes, but each entry keeps the upper 16 bits of the state.
std::vector<uint16_t> pattern_map(uint32_t seed) {
    std::vector<uint16_t> map(64000);
    for (auto& e : map) {
        seed = seed * 1664525u + 1013904223u;
        e = static_cast<uint16_t>(seed >> 16); // the whole 16-bit range, 64,000 and above too
    }
    return map;
}

// Entry i holds i. The largest, 63,999, still fits in 16 bits.
std::vector<uint16_t> identity() {
    std::vector<uint16_t> map(64000);
    for (int i = 0; i < 64000; ++i) map[i] = static_cast<uint16_t>(i);
    return map;
}

// Each test gets a fresh fixture, so remap_source has to be set again in SetUp. It points into the
// vector's storage: a test must not resize or reassign source while it renders.
class Remap : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_tables_and_back_buffer();
        source = pattern_bytes(64000, 17);
        remap_source = source.data();
    }
    std::vector<uint8_t> source;
};

// With identity maps both renderers come down to source[(i + offset) % 64000], although one adds
// the offset before the second lookup and the other after it.
TEST_F(Remap, IdentityMapsScrollTheSource) {
    const std::vector<uint16_t> id = identity();
    for (Renderer render : {remap_band, remap_band_composed}) {
        render(0, id.data(), id.data(), 0, 200);
        EXPECT_EQ(std::memcmp(back_buffer, source.data(), 64000), 0) << "offset 0";
        render(100, id.data(), id.data(), 0, 200);
        EXPECT_EQ(back_buffer[0], source[100]);
        EXPECT_EQ(back_buffer[63950], source[50]); // 64,050 wraps
    }
}

TEST_F(Remap, SumsWrapAtExactly64000And128000) {
    // map_a holds `entry` everywhere; map_b is the identity, or holds `entry` itself.
    struct Case {
        uint32_t offset;
        uint16_t entry;
        uint32_t index;
    };
    // The index is (entry + offset) % 64000. The largest sum, 65,535 + 63,999 = 129,534, needs
    // 64,000 taken off twice and gives 1,534. Offsets 62,464 and 62,465 stand on either side of
    // the second wrap: 127,999 gives 63,999 and 128,000 gives 0.
    const Case cases[] = {
        {100, 63900, 0},      {0, 64000, 0},         {1, 63999, 0},     {63999, 1, 0},
        {63999, 65535, 1534}, {62464, 65535, 63999}, {62465, 65535, 0}, {5, 64999, 1004},
    };
    const std::vector<uint16_t> id = identity();
    for (const Case& c : cases) {
        std::vector<uint16_t> flat(64000, c.entry);
        remap_band(c.offset, flat.data(), id.data(), 0, 200);
        EXPECT_EQ(back_buffer[12345], source[c.index]) << "offset " << c.offset;
        // The maps trade places here because the composed form adds the offset to map_b's entry.
        // With the identity first, the sum is again entry + offset, so one table of cases serves
        // both renderers. The flat map makes every pixel equal, so any single one can be checked.
        remap_band_composed(c.offset, id.data(), flat.data(), 0, 200);
        EXPECT_EQ(back_buffer[12345], source[c.index]) << "composed, offset " << c.offset;
    }
    // The second map's own entries of 64,000 and more are reduced too.
    std::vector<uint16_t> zero(64000, 0), high(64000, 65535);
    remap_band(0, zero.data(), high.data(), 0, 200);
    EXPECT_EQ(back_buffer[7], source[1535]);
    remap_band_composed(0, high.data(), zero.data(), 0, 200); // map_a's 65,535 reads entry 1,535
    EXPECT_EQ(back_buffer[7], source[0]);
}

// Rows top to bottom - 1 are drawn. A white line goes on row top - 1 unless top is 0, and on row
// bottom only when bottom is below 199. So {0, 199} leaves row 199 as it was, and the empty band
// {50, 50} still draws rows 49 and 50.
TEST_F(Remap, BandAndBorderRows) {
    const std::vector<uint16_t> id = identity();
    const std::vector<uint8_t> before = pattern_bytes(BACK_BUFFER_BYTES, 3);
    struct Case {
        int top, bottom;
        int first_white, second_white; // -1: none
    };
    const Case cases[] = {{93, 107, 92, 107}, {0, 200, -1, -1}, {0, 199, -1, -1},
                          {1, 198, 0, 198},   {50, 50, 49, 50}, {199, 199, 198, -1}};
    for (const Case& c : cases) {
        for (Renderer render : {remap_band, remap_band_composed}) {
            // The buffer is refilled with known noise before each render, so a write outside the
            // band and its lines shows up as a difference.
            std::memcpy(back_buffer, before.data(), before.size());
            render(0, id.data(), id.data(), c.top, c.bottom);
            for (int y = 0; y < 200; ++y) {
                const uint8_t* row = back_buffer + y * 320;
                for (int x = 0; x < 320; ++x) {
                    int i = y * 320 + x;
                    uint8_t want = y == c.first_white || y == c.second_white ? 255
                                   : y >= c.top && y < c.bottom              ? source[i]
                                                                             : before[i];
                    ASSERT_EQ(row[x], want) << c.top << ".." << c.bottom << " at " << x << "," << y;
                }
            }
            // The 16 bytes just after the 64,000-byte frame must also come through unchanged.
            EXPECT_EQ(std::memcmp(back_buffer + 64000, before.data() + 64000, 16), 0);
        }
    }
}

TEST_F(Remap, WholeFramesMatchTheReference) {
    const std::vector<uint16_t> a = pattern_map(5), b = pattern_map(6);
    const std::vector<uint16_t> maps[][2] = {{a, b}, {identity(), b}};
    const std::vector<uint8_t> background = pattern_bytes(64000, 9);
    for (uint32_t offset : {0u, 1u, 100u, 1535u, 31999u, 62464u, 62465u, 63035u, 63999u})
        for (int top : {0, 93}) {
            // Top 93 gives the band 93 to 107, and top 0 the full 200 rows.
            int bottom = 200 - top;
            for (const auto& pair : maps)
                for (bool composed : {false, true}) {
                    std::vector<uint8_t> expected = background;
                    // The reference starts from the same background as the back buffer, so the
                    // comparison of the whole frame covers the white lines and the untouched rows
                    // as well as the band.
                    reference_band(composed, offset, pair[0].data(), pair[1].data(), top, bottom,
                                   source.data(), expected.data());
                    std::memcpy(back_buffer, background.data(), 64000);
                    (composed ? remap_band_composed : remap_band)(offset, pair[0].data(),
                                                                  pair[1].data(), top, bottom);
                    EXPECT_EQ(std::memcmp(back_buffer, expected.data(), 64000), 0)
                        << "offset " << offset << " top " << top << " composed " << composed;
                }
        }
}

// The worked pixels pin the rounding. At (1, 1) the product is a negative multiple of 10 that
// rounds down to -3, so 321 becomes 318; rounding toward zero would give -2 and 319.
TEST_F(Remap, RippleRingsAroundTheCentre) {
    std::vector<uint16_t> map = identity();
    add_map_ripple(map.data());
    EXPECT_EQ(wave_sine[10], 62);
    EXPECT_EQ(map[100 * 320 + 160], 32162); // d 0, k 10, r 2
    EXPECT_EQ(map[1 * 320 + 1], 318);       // d 187, k 246, r -3
    // Whole maps, repeated three times over entries near both ends of the 16-bit range.
    std::vector<uint16_t> expected = pattern_map(11);
    // 97 is odd, so the replaced entries alternate between 2 and 65,533. A ripple of -3 takes 2 to
    // 65,535 and one of +3 takes 65,533 to 0, which tests the wrap at both ends.
    for (int i = 0; i < 64000; i += 97) expected[i] = static_cast<uint16_t>(i % 2 ? 65533 : 2);
    map = expected;
    // Each pass adds to the result of the one before, in both maps, so a difference in one pass
    // carries into the next.
    for (int pass = 0; pass < 3; ++pass) {
        reference_ripple(expected.data());
        add_map_ripple(map.data());
        EXPECT_EQ(map, expected) << "pass " << pass;
    }
}

} // namespace
