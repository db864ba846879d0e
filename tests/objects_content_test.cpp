// The objects in the built data file: they parse back, are closed and face outward; the
// objects scene's pictures share a palette and the tunnel's picture tiles.
#include "assets/data_file.h"
#include "assets/pcx.h"
#include "test_support.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <string>
#include <vector>

namespace {

const std::string DATA_PATH = std::string(ZELKMIRL_DATA_DIR) + "/" + DATA_FILE_NAME;

struct Parsed {
    std::vector<std::array<int, 5>> vertices;
    std::vector<std::array<int, 3>> faces;
    size_t bytes = 0; // through the face terminator
};

// Reads the packed records at a row the way the loader does: stops at the end marks.
Parsed parse(const std::string& file, const DataRow& row) {
    Parsed p;
    size_t at = static_cast<size_t>(row.start) + 2;
    auto field = [&](size_t i) {
        return static_cast<int16_t>(static_cast<uint8_t>(file[i]) |
                                    (static_cast<uint8_t>(file[i + 1]) << 8));
    };
    for (bool end = false; !end && at + 10 <= file.size(); at += 10) {
        std::array<int, 5> v{};
        for (int k = 0; k < 5; ++k) end |= (v[k] = field(at + 2 * k)) == 32766;
        if (!end) p.vertices.push_back(v);
    }
    for (bool end = false; !end && at + 6 <= file.size(); at += 6) {
        std::array<int, 3> f{};
        for (int k = 0; k < 3; ++k) end |= (f[k] = field(at + 2 * k)) == 32765;
        if (!end) p.faces.push_back(f);
    }
    p.bytes = at - static_cast<size_t>(row.start);
    return p;
}

// Six times the signed volume of each connected piece: positive when its faces wind outward.
std::vector<double> piece_volumes(const Parsed& p) {
    std::vector<int> parent(p.vertices.size());
    std::iota(parent.begin(), parent.end(), 0);
    std::function<int(int)> root = [&](int i) {
        return parent[i] == i ? i : parent[i] = root(parent[i]);
    };
    for (const auto& f : p.faces) {
        parent[root(f[1])] = root(f[0]);
        parent[root(f[2])] = root(f[0]);
    }
    std::map<int, double> volume;
    for (const auto& f : p.faces) {
        const auto &a = p.vertices[f[0]], &b = p.vertices[f[1]], &c = p.vertices[f[2]];
        volume[root(f[0])] += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
                              double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
                              double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    }
    std::vector<double> out;
    for (auto [piece, v] : volume) out.push_back(v);
    return out;
}

TEST(ObjectContent, ObjectsParseBackClosedAndWoundOutward) {
    const std::string file = test::read_file(DATA_PATH);
    ASSERT_GE(file.size(), static_cast<size_t>(ASC_DONUT.end));
    size_t total_vertices = 0;
    for (const DataRow& row : {ASC_DUCK01, ASC_DONUT, ASC_MIRL, ASC_MAASTO}) {
        Parsed p = parse(file, row);
        total_vertices += p.vertices.size();
        ASSERT_GT(p.faces.size(), 100u) << row.label;
        EXPECT_LE(p.bytes, static_cast<size_t>(row.end - row.start)) << row.label;
        EXPECT_LE(p.faces.size(), 4000u) << row.label;
        // Closed and consistently wound: every edge is walked once each way.
        std::map<std::pair<int, int>, int> edges;
        for (const auto& f : p.faces)
            for (int k = 0; k < 3; ++k) {
                ASSERT_GE(f[k], 0) << row.label;
                ASSERT_LT(f[k], static_cast<int>(p.vertices.size())) << row.label;
                ++edges[{f[k], f[(k + 1) % 3]}];
            }
        for (auto [edge, count] : edges) {
            EXPECT_EQ(count, 1) << row.label << " edge " << edge.first << "-" << edge.second;
            EXPECT_EQ(edges.count({edge.second, edge.first}), 1u)
                << row.label << " open edge " << edge.first << "-" << edge.second;
        }
        for (double v : piece_volumes(p)) EXPECT_GT(v, 0) << row.label << " winds inward";
    }
    // The tree's 484 vertices must still fit in the 9,000 left for meshes.
    EXPECT_LT(total_vertices, 9000u - 484u);
}

TEST(ObjectContent, GroundCarriesTextureCoordinates) {
    Parsed p = parse(test::read_file(DATA_PATH), ASC_MAASTO);
    std::map<int, int> us, vs;
    for (const auto& v : p.vertices) ++us[v[3] & 255], ++vs[v[4] & 255];
    EXPECT_GT(us.size(), 10u);
    EXPECT_GT(vs.size(), 10u);
}

TEST(ObjectContent, TunnelPictureTilesInTheEnvironmentMapsPalette) {
    Picture* tunnel = load_picture(DATA_PATH.c_str(), OBJECTS_PIC.start, OBJECTS_PIC.end);
    Picture* env = load_picture(DATA_PATH.c_str(), MESH_TEXTURE.start, MESH_TEXTURE.end);
    ASSERT_NE(tunnel, nullptr);
    ASSERT_NE(env, nullptr);
    EXPECT_TRUE(std::equal(tunnel->palette->rgb, tunnel->palette->rgb + 768, env->palette->rgb));
    auto light = [&](uint8_t p) {
        const uint8_t* c = env->palette->rgb + 3 * p;
        return c[0] + c[1] + c[2];
    };
    auto at = [&](int x, int y) { return light(tunnel->pixels[y * 320 + x]); };
    for (int x = 0; x < 320; ++x) {
        // The tunnel's offsets jump by 64 columns as the phase wraps; columns repeat with it
        // (and so the picture tiles left to right).
        for (int y = 0; y < 200; ++y) ASSERT_EQ(at(x, y), at((x + 64) % 320, y)) << x << ", " << y;
        // Row 199 runs on into row 0 no harder than any two rows inside meet.
        int inside = 0;
        for (int y = 0; y + 1 < 200; ++y)
            inside = std::max(inside, std::abs(at(x, y + 1) - at(x, y)));
        EXPECT_LE(std::abs(at(x, 0) - at(x, 199)), inside) << "column " << x;
    }
    // The highlight: the middle of the environment map (facing the viewer) is its brightest.
    int centre = light(env->pixels[128 * 256 + 128]);
    for (int i = 0; i < 65536; i += 97) EXPECT_LE(light(env->pixels[i]), centre) << i;
}

} // namespace
