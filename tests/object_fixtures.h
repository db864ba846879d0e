// Packed objects for the engine and scene tests: records, a torus, a data file in a fresh folder.
#pragma once
#include "engine3d/mesh.h"
#include "test_support.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fixture {

struct ObjectVertex {
    int16_t x, y, z, u, v;
};
struct ObjectFace {
    int16_t a, b, c;
};

// One packed object: header, vertex records, a terminator with 32766 in `vertex_end_field`,
// face records, a terminator with 32765 in `face_end_field`.
inline std::vector<uint8_t> packed_object(const std::vector<ObjectVertex>& vertices,
                                          const std::vector<ObjectFace>& faces,
                                          int vertex_end_field = 0, int face_end_field = 0) {
    std::vector<uint8_t> out = {0x41, 0x53};
    auto put = [&out](int16_t value) {
        out.push_back(static_cast<uint8_t>(value & 0xFF));
        out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    };
    for (const ObjectVertex& p : vertices) put(p.x), put(p.y), put(p.z), put(p.u), put(p.v);
    for (int f = 0; f < 5; ++f) put(f == vertex_end_field ? OBJECT_VERTEX_END : 7);
    for (const ObjectFace& f : faces) put(f.a), put(f.b), put(f.c);
    for (int f = 0; f < 3; ++f) put(f == face_end_field ? OBJECT_FACE_END : 1);
    return out;
}

// A data file of objects one after another in a fresh folder; offsets[i] is object i's start.
struct ObjectFile {
    std::string dir;
    std::vector<int32_t> offsets;
    explicit ObjectFile(const std::vector<std::vector<uint8_t>>& objects) {
        dir = test::temp_dir("objects");
        std::vector<uint8_t> bytes(16, 0xEE);
        for (const auto& object : objects) {
            offsets.push_back(static_cast<int32_t>(bytes.size()));
            bytes.insert(bytes.end(), object.begin(), object.end());
        }
        std::ofstream(dir + "/zelkmirl.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
};

struct InFolder {
    std::filesystem::path before = std::filesystem::current_path();
    explicit InFolder(const std::string& dir) { std::filesystem::current_path(dir); }
    ~InFolder() { std::filesystem::current_path(before); }
};

// A torus of rings x segments vertices, wound so that its outside faces the viewer.
inline std::vector<uint8_t> torus_object(int rings, int segments, double major, double minor) {
    std::vector<ObjectVertex> vertices;
    std::vector<ObjectFace> faces;
    const double pi = 3.141592653589793;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const double a = 2 * pi * i / rings, b = 2 * pi * j / segments;
            const double d = major + minor * std::cos(b);
            vertices.push_back(
                {static_cast<int16_t>(d * std::cos(a)), static_cast<int16_t>(minor * std::sin(b)),
                 static_cast<int16_t>(d * std::sin(a)), static_cast<int16_t>(i * 256 / rings),
                 static_cast<int16_t>(j * 256 / segments)});
        }
    auto index = [&](int i, int j) {
        return static_cast<int16_t>((i % rings) * segments + j % segments);
    };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            faces.push_back({index(i, j), index(i + 1, j), index(i + 1, j + 1)});
            faces.push_back({index(i, j), index(i + 1, j + 1), index(i, j + 1)});
        }
    return packed_object(vertices, faces);
}

} // namespace fixture
