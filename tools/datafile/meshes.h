// The show's four objects: closed triangle meshes in the packed object format.
#pragma once
#include "assets/data_file.h"
#include "engine3d/mesh.h" // the end marks

#include <array>
#include <cstdint>
#include <vector>

namespace content {

// One vertex record: position (screen axes: x right, y down, z away from the viewer) and the
// texture column and row (only the ground's are read).
struct ObjectVertex {
    int16_t x, y, z, u, v;
};

// Every face winds so that (p1 - p0) x (p2 - p0) points out of the solid: seen from outside,
// its corners run counter-clockwise on the screen.
struct ObjectMesh {
    std::vector<ObjectVertex> vertices;
    std::vector<std::array<int16_t, 3>> faces;
};

// Header, vertex records, vertex terminator, face records, face terminator.
std::vector<uint8_t> pack_object(const ObjectMesh& mesh);

ObjectMesh duck_object();   // body, head, beak and an upturned tail
ObjectMesh donut_object();  // a torus, 16 x 12
ObjectMesh logo_object();   // "zelkmirl" as solid letters
ObjectMesh ground_object(); // a hilly patch with texture coordinates, closed underneath

struct ObjectRow {
    DataRow row;
    ObjectMesh (*make)();
};
const std::vector<ObjectRow>& object_rows();

// Packs every object at its row; throws naming the row when one does not fit.
void write_objects(std::vector<uint8_t>& file);

} // namespace content
