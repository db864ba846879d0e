// Precalculated tables: truncation, low-byte wraps, 16-bit wraps and the extended distance rows.
#include "effects/tables.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// Builds every table once for the whole test binary (the storage is kept until exit, as in the
// show).
void ensure_tables() {
    test::ensure_tables_and_back_buffer();
}

// Map builders into private buffers, so other tests' maps are not disturbed.
const uint16_t* built_map(void (*builder)(uint16_t*)) {
    static std::vector<std::pair<void (*)(uint16_t*), std::vector<uint16_t>>> maps;
    for (auto& [b, m] : maps)
        if (b == builder) return m.data();
    maps.emplace_back(builder, std::vector<uint16_t>(DISPLACEMENT_MAP_ENTRIES, 0xBEEF));
    builder(maps.back().second.data());
    return maps.back().second.data();
}

// The largest n with n * n <= v.
int integer_root(int v) {
    int n = 0;
    while ((n + 1) * (n + 1) <= v) ++n;
    return n;
}

int at(const uint16_t* map, int column, int row) {
    return map[row * 320 + column];
}

struct Case {
    const char* what;
    std::function<int()> actual;
    int expected;
};

TEST(Tables, EdgeCases) {
    ensure_tables();
    const uint16_t* tunnel = built_map(build_tunnel_map);
    const uint16_t* swirl = built_map(build_swirl_map);
    const uint16_t* ripple = built_map(build_ripple_map);
    const uint16_t* identity = built_map(build_identity_map);
    auto angle = [](int column, int row) { return int{angle_map[row * 320 + column]}; };
    auto depth = [](int column, int row) { return int{depth_map[row * 320 + column]}; };
    auto distance = [](int x, int y) { return int{distance_table[y * 160 + x]}; };
    auto degrees = [](int column, int row) { return int{degree_angle_table[row * 160 + column]}; };

    const Case cases[] = {
        // Truncation toward zero, never to the nearest.
        {"sine512[30]", [] { return sine512[30]; }, 255},
        {"sine512[150]", [] { return sine512[150]; }, 256},
        {"cosine512[60]", [] { return cosine512[60]; }, 256},
        {"cosine512[120]", [] { return cosine512[120]; }, -255},
        {"sine512[90]", [] { return sine512[90]; }, 512},
        {"cosine512[180]", [] { return cosine512[180]; }, -512},
        {"sine512[270]", [] { return sine512[270]; }, -512},
        {"sine256[64]", [] { return sine256[64]; }, 256},
        {"sine256[32]", [] { return sine256[32]; }, 181},
        {"cosine256[128]", [] { return cosine256[128]; }, -256},
        // angle_map: 100/pi per radian of atan(row / (column + 1)).
        {"angle_map (0,0)", [&] { return angle(0, 0); }, 0},
        {"angle_map (318,0)", [&] { return angle(318, 0); }, 0},
        {"angle_map (0,199)", [&] { return angle(0, 199); }, 49},
        // depth_map: 3825 / distance, low 8 bits.
        {"depth_map (14,0)", [&] { return depth(14, 0); }, 255},
        {"depth_map (15,0)", [&] { return depth(15, 0); }, 239},
        {"depth_map (0,0) keeps the low byte of 3825", [&] { return depth(0, 0); }, 241},
        {"depth_map (10,10) keeps the low byte of 257", [&] { return depth(10, 10); }, 1},
        {"distance_table (159,99)", [&] { return distance(159, 99); }, 187},
        {"distance_table (4,3)", [&] { return distance(4, 3); }, 5},
        {"distance_table (0,100): first extension row", [&] { return distance(0, 100); }, 100},
        {"distance_table (0,101): the ripple's farthest read", [&] { return distance(0, 101); },
         101},
        {"distance_table (159,101)", [&] { return distance(159, 101); }, 188},
        {"degree_angle_table (0,0)", [&] { return degrees(0, 0); }, 89},
        {"degree_angle_table (0,199) reads signed", [&] { return degrees(0, 199); }, -89},
        {"degree_angle_table (0,99)", [&] { return degrees(0, 99); }, 45},
        {"degree_angle_table (0,101)", [&] { return degrees(0, 101); }, -45},
        // tunnel_map: row 20 x sqrt(distance) mod 200, column from the angle mod 320.
        {"tunnel_map (160,100)", [&] { return at(tunnel, 160, 100); }, 0},
        {"tunnel_map (160,0): row 200 wraps to 0", [&] { return at(tunnel, 160, 0); }, 0},
        {"tunnel_map (161,100)", [&] { return at(tunnel, 161, 100); }, 20 * 320 + 158},
        {"tunnel_map (159,100)", [&] { return at(tunnel, 159, 100); }, 20 * 320 + 158},
        {"tunnel_map (0,0)", [&] { return at(tunnel, 0, 0); }, 74 * 320 + 8},
        // swirl_map: a negative row wraps within 16 bits.
        {"swirl_map (0,0): row -35 wrapped", [&] { return at(swirl, 0, 0); }, 65536 - 35 * 320 + 8},
        {"ripple_map (0,0)", [&] { return at(ripple, 0, 0); }, 963},
        {"identity_map (319,199)", [&] { return at(identity, 319, 199); }, 63999},
        {"identity_map (0,0)", [&] { return at(identity, 0, 0); }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual(), c.expected) << c.what;
}

TEST(Tables, WholeTableProperties) {
    ensure_tables();
    for (int i = 0; i < 256; ++i) EXPECT_EQ(wave_sine[i], sine256[i]) << "wave_sine[" << i << "]";
    for (int i = 0; i < 104; ++i)
        EXPECT_EQ(wave_sine[256 + i], wave_sine[i]) << "wave_sine[" << 256 + i << "]";

    for (int row = 0; row < 200; ++row)
        for (int column = 0; column < 319; ++column)
            ASSERT_LE(angle_map[row * 320 + column], 49) << column << "," << row;
    for (int column = 0; column < 160; ++column)
        EXPECT_EQ(degree_angle_table[100 * 160 + column], 0) << "row 100, column " << column;

    // Every row, extensions included, follows the one formula, so the ripple's reads of
    // |y - 100| x 160 + |x - 160| (column 0 reads the next row's first entry) stay inside.
    for (int y = 0; y < DISTANCE_TABLE_ROWS; ++y)
        for (int x = 0; x < 160; ++x)
            ASSERT_EQ(distance_table[y * 160 + x], integer_root(x * x + y * y)) << x << "," << y;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            int address = std::abs(y - 100) * 160 + std::abs(x - 160);
            ASSERT_LT(address, DISTANCE_TABLE_ROWS * 160);
        }
    for (int y = 0; y < 200; ++y)
        EXPECT_EQ(distance_table[std::abs(y - 100) * 160 + 160], std::abs(y - 100) + 1)
            << "column 0, row " << y;

    const uint16_t* tunnel = built_map(build_tunnel_map);
    const uint16_t* swirl = built_map(build_swirl_map);
    EXPECT_LT(*std::max_element(tunnel, tunnel + DISPLACEMENT_MAP_ENTRIES), 64000);
    for (int row = 0; row < 200; ++row)
        EXPECT_EQ(at(swirl, 160, row), at(swirl, 161, row)) << "row " << row;
}

TEST(Tables, RippleLeavesItsCentreAlone) {
    // At (200, 110) the first ripple adds 0; only the second, from (50, 80), moves the sample.
    const uint16_t* ripple = built_map(build_ripple_map);
    double d2 = std::sqrt(150.0 * 150.0 + 30.0 * 30.0);
    int w2 = static_cast<int>(std::sin(d2 * 0.5) * 4.0);
    EXPECT_EQ(at(ripple, 200, 110), (110 * 320 + 200 + 321 * w2) & 0xFFFF);
}

} // namespace
