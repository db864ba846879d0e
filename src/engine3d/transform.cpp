// Rotation, translation and perspective projection: integer arithmetic per vertex.
#include "engine3d/transform.h"

#include "effects/tables.h"
#include "engine3d/mesh.h"
#include "engine3d/rasterise.h"
#include "engine3d/wrap.h"

// Takes mesh vertices from model space to screen coordinates through one shared transform.
// set_transform must run first: it fills the matrix and translation that transform_mesh reads, and
// they stay in force for later meshes, as when a growth frame draws ground and tree. Model
// vertices are only read, so rounding does not build up between frames.
int32_t rotation_matrix[9] = {};
int32_t translation[3] = {};

namespace {

// The 32-bit rotated sum of one matrix row, divided by 256 truncating toward zero.
int32_t rotate_row(const int32_t* m, int32_t x, int32_t y, int32_t z) {
    // Unsigned arithmetic makes overflow wrap, where signed overflow would be undefined.
    const uint32_t sum = static_cast<uint32_t>(m[0]) * static_cast<uint32_t>(x) +
                         static_cast<uint32_t>(m[1]) * static_cast<uint32_t>(y) +
                         static_cast<uint32_t>(m[2]) * static_cast<uint32_t>(z);
    // Division, unlike a shift, rounds toward zero: -300 gives -1, not -2.
    return static_cast<int32_t>(sum) / 256;
}

} // namespace

double deg_to_rad(float degrees) {
    return static_cast<double>(degrees) * 3.141592653589793 * 0.005555555555555555;
}

void set_transform(int32_t ax, int32_t ay, int32_t az, int32_t tx, int32_t ty, int32_t tz) {
    const double ca = cosine_float[ax], sa = sine_float[ax];
    const double cb = cosine_float[ay], sb = sine_float[ay];
    const double cc = cosine_float[az], sc = sine_float[az];
    int32_t* m = rotation_matrix;
    // A cosine product of 0.5 is stored as 128, which rotate_row's division by 256 undoes.
    m[0] = static_cast<int32_t>(256 * cb * cc);
    m[1] = static_cast<int32_t>(256 * cb * sc);
    m[2] = static_cast<int32_t>(-256 * sb);
    m[3] = static_cast<int32_t>(256 * (sa * sb * cc - ca * sc));
    m[4] = static_cast<int32_t>(256 * (sa * sb * sc + ca * cc));
    m[5] = static_cast<int32_t>(256 * sa * cb);
    m[6] = static_cast<int32_t>(256 * (ca * sb * cc + sa * sc));
    m[7] = static_cast<int32_t>(256 * (ca * sb * sc - sa * cc));
    m[8] = static_cast<int32_t>(256 * ca * cb);
    translation[0] = tx;
    translation[1] = ty;
    translation[2] = tz;
}

int32_t project_axis(int32_t value, int32_t depth, int32_t centre) {
    // Keeps the divisor from being zero; -254 makes it 1.
    if (depth == -255) depth = -254;
    // Value 10 at depth 1 around centre 160 gives 2560 / 256 + 160 = 170. Depths below -255 make
    // the divisor negative, which mirrors the point about the centre.
    return wrap_add(centre, wrap_div(wrap_mul(value, 256), wrap_add(depth, 255)));
}

void transform_mesh(int32_t mesh_index) {
    const Mesh* mesh = meshes[mesh_index];
    const int32_t* m = rotation_matrix;
    for (int32_t i = mesh->first_vertex; i < mesh->end_vertex; ++i) {
        const Vertex& p = model_vertices[i];
        Vertex& q = view_vertices[i];
        const int32_t x = wrap_add(rotate_row(m, p.x, p.y, p.z), translation[0]);
        const int32_t y = wrap_add(rotate_row(m + 3, p.x, p.y, p.z), translation[1]);
        // Stored before the projections below, which divide by this translated depth.
        q.z = wrap_add(rotate_row(m + 6, p.x, p.y, p.z), translation[2]);
        q.nx = rotate_row(m, p.nx, p.ny, p.nz);
        q.ny = rotate_row(m + 3, p.nx, p.ny, p.nz);
        q.nz = rotate_row(m + 6, p.nx, p.ny, p.nz);
        q.x = project_axis(x, q.z, 160);
        q.y = project_axis(y, q.z, 100);
    }
    append_visible_faces(mesh);
}
