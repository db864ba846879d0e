// The mirrored tunnel: whole frames against a per-pixel reference, symmetry, row 0, the fold.
#include "effects/tunnel.h"

#include "effects/tables.h"
#include "screen/screen.h"
#include "test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<uint8_t> pattern(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return v;
}

// The distance row whose values pixel row y shows once every mirror has landed, derived from
// the row order: below the middle, rows under the centre are computed and the rest mirrored;
// row 0 takes the last mirror above the frame.
int settled_dy(int y, int cy) {
    if (cy < 100) {
        if (y == 0) return 199 - cy;
        return y > cy ? y - cy : cy + 1 - y;
    }
    return y < cy ? cy - y : y - cy + 1;
}

std::vector<uint8_t> reference(int cx, int cy, const uint8_t* source, uint32_t phase,
                               const uint8_t* depths, const uint8_t* angles) {
    std::vector<uint8_t> frame(64000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            int d = std::abs(cx - x) + settled_dy(y, cy) * 320;
            uint32_t offset = (angles[d] + depths[d] * 320u + phase) % 65536u;
            if (offset >= 64000) offset -= 64000;
            frame[y * 320 + x] = source[offset];
        }
    return frame;
}

class Tunnel : public ::testing::Test {
  protected:
    void SetUp() override { test::ensure_tables_and_back_buffer(); }
    void draw(int cx, int cy, uint32_t phase) {
        frame = pattern(64000, 7); // every pixel must be written over
        draw_mirrored_tunnel(static_cast<int16_t>(cx), static_cast<int16_t>(cy), source.data(),
                             frame.data(), phase, depth_map, angle_map);
    }
    uint8_t at(int x, int y) const { return frame[y * 320 + x]; }

    std::vector<uint8_t> source = pattern(64000, 1);
    std::vector<uint8_t> frame;
};

TEST_F(Tunnel, WholeFramesMatchTheReference) {
    struct Case {
        int cx, cy;
        uint32_t phase;
    };
    for (Case c : std::vector<Case>{{160, 100, 960},
                                    {160, 99, 0},
                                    {0, 0, 65535},
                                    {319, 199, 64000},
                                    {20, 20, 0x12345678},
                                    {260, 180, 960 * 70},
                                    {100, 1, 320},
                                    {57, 150, 4294967295u}}) {
        draw(c.cx, c.cy, c.phase);
        EXPECT_EQ(frame, reference(c.cx, c.cy, source.data(), c.phase, depth_map, angle_map))
            << "centre " << c.cx << ", " << c.cy << " phase " << c.phase;
    }
}

TEST_F(Tunnel, CentredFrameIsSymmetricBothWays) {
    draw(160, 100, 960);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(at(x, y), at(x, 199 - y)) << x << ", " << y;
            if (x >= 1) {
                ASSERT_EQ(at(x, y), at(320 - x, y)) << x << ", " << y;
            }
        }
}

TEST_F(Tunnel, CentreNearTheTopLeavesRowZeroWithTheLastComputedRow) {
    const uint32_t phase = 2880;
    draw(160, 20, phase);
    // Rows 21..199 are computed with dy = row - 20; the mirrors land on rows 21 - k for dy k.
    for (int k = 1; k <= 20; ++k)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(at(x, 21 - k), at(x, 20 + k)) << x << ", " << k;
    // Row 0 shows row 199's values (dy 179), not its own mirror partner's (dy 21).
    for (int x = 0; x < 320; ++x) ASSERT_EQ(at(x, 0), at(x, 199)) << x;
    EXPECT_NE(std::vector<uint8_t>(frame.begin(), frame.begin() + 320),
              std::vector<uint8_t>(frame.begin() + 41 * 320, frame.begin() + 42 * 320));
}

// Maps of their exact sizes, zero but for one entry.
TEST(TunnelOffsets, WrapAndFoldAtTheSourceEnd) {
    std::vector<uint8_t> depths(DEPTH_MAP_BYTES, 0), angles(ANGLE_MAP_BYTES, 0);
    std::vector<uint8_t> source(64000), frame(64000);
    struct Case {
        uint8_t angle, depth;
        uint32_t phase;
        int expected_offset;
    };
    for (Case c : std::vector<Case>{{0, 0, 64000, 0},
                                    {0, 0, 63999, 63999},
                                    {49, 199, 63999 - 49 - 199 * 320, 63999},
                                    {49, 199, 64000 - 49 - 199 * 320, 0},
                                    {1, 0, 65535, 0},   // 65536 wraps to 0
                                    {2, 255, 0, 16066}, // 81,602 wraps past 65,536
                                    {0, 0, 0x10000 + 320, 320}}) {
        // d = 320 (dy 1, no column distance) at pixel (100, 99), with the rows above the
        // centre computed; dy 0 never survives the mirrors.
        angles[320] = c.angle;
        depths[320] = c.depth;
        std::fill(source.begin(), source.end(), 0);
        source[c.expected_offset] = 200;
        draw_mirrored_tunnel(100, 100, source.data(), frame.data(), c.phase, depths.data(),
                             angles.data());
        EXPECT_EQ(frame[99 * 320 + 100], 200) << int(c.angle) << " " << c.phase;
    }
}

TEST(TunnelOffsets, CentresOutsideTheFrameStayInBounds) {
    std::vector<uint8_t> depths(DEPTH_MAP_BYTES), angles(ANGLE_MAP_BYTES);
    std::vector<uint8_t> source = pattern(64000, 5), frame(64000), clamped(64000);
    for (size_t i = 0; i < depths.size(); ++i) depths[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < angles.size(); ++i) angles[i] = static_cast<uint8_t>(i % 50);
    struct Case {
        int16_t cx, cy, inside_x, inside_y;
    };
    for (Case c : std::vector<Case>{
             {-1, -1, 0, 0}, {320, 200, 319, 199}, {-32768, 32767, 0, 199}, {500, 99, 319, 99}}) {
        draw_mirrored_tunnel(c.cx, c.cy, source.data(), frame.data(), 960, depths.data(),
                             angles.data());
        draw_mirrored_tunnel(c.inside_x, c.inside_y, source.data(), clamped.data(), 960,
                             depths.data(), angles.data());
        EXPECT_EQ(frame, clamped) << c.cx << ", " << c.cy;
    }
}

} // namespace
