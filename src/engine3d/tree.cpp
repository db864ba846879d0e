// The growing tree generator: three branches per node down to depth 3, grown with the music.
#include "engine3d/tree.h"

#include "assets/pcx.h"
#include "control/demo_sequence.h"
#include "control/music_position.h"
#include "effects/tables.h"
#include "engine3d/rasterise.h"
#include "engine3d/transform.h"
#include "platform/machine/keys.h"
#include "platform/machine/system.h"
#include "platform/machine/trace.h"
#include "screen/screen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int32_t branch_turn[3] = {35, -2, -35};
int32_t branch_tilt[3] = {33, -33, 33};
const uint8_t BRANCH_FACES[8][3] = {
    {0, 3, 7}, {0, 7, 4}, // between corners 0 and 3
    {3, 2, 6}, {3, 6, 7}, // between corners 3 and 2
    {4, 5, 1}, {4, 1, 0}, // between corners 0 and 1
    {1, 5, 6}, {1, 6, 2}, // between corners 1 and 2
};
int32_t tree_face_count = 0;
int32_t growth_phase = 0;
int32_t vertex_face_uses[MAX_VERTICES] = {};

namespace {

constexpr int32_t CORNER_X[4] = {-1, 1, 1, -1};
constexpr int32_t CORNER_Z[4] = {-1, -1, 1, 1};
constexpr int32_t DEEPEST = 3;
constexpr int32_t ROOT_HALF_WIDTH = 3;
constexpr int32_t ROOT_Y = 50; // the tree grows from here towards negative y
constexpr double PI = 3.141592653589793;

Mesh* tree_mesh = nullptr;
int32_t tree_slot = 0;

// Table entry of an angle in 1/256 turn: its low 8 bits, negative angles included.
int32_t sine_of(int32_t angle) {
    return sine256[static_cast<uint32_t>(angle) & 255];
}
int32_t cosine_of(int32_t angle) {
    return cosine256[static_cast<uint32_t>(angle) & 255];
}

[[noreturn]] void out_of_memory(const char* what, int32_t index) {
    std::printf("Out of memory allocating %s %d\n", what, index);
    program_exit(1);
}

// Writes the corner at global index total_vertices (its record first made when building):
// model position with a zero normal, the view position the same for the face normals.
int32_t emit_corner(int32_t x, int32_t y, int32_t z, bool building) {
    const int32_t i = total_vertices;
    if (building && i >= MAX_VERTICES) out_of_memory("vertex", i);
    Vertex& model = model_vertices[i];
    model.x = x, model.y = y, model.z = z;
    model.nx = model.ny = model.nz = 0;
    Vertex& view = view_vertices[i];
    view.x = x, view.y = y, view.z = z;
    total_vertices += 1;
    return i;
}

// One face of BRANCH_FACES over the global indices of its three corners.
// `flat`: two of its corners coincide, so its normal is (0, 0, 0) without computing it.
void emit_face(const int32_t g[3], bool flat, bool building) {
    Face* face;
    if (building) {
        face = tree_face_count < MAX_FACES ? static_cast<Face*>(std::calloc(1, sizeof(Face)))
                                           : nullptr;
        if (!face) out_of_memory("face", tree_face_count);
        tree_mesh->faces[tree_face_count] = face;
    } else {
        face = tree_mesh->faces[tree_face_count];
    }
    double normal[3] = {0.0, 0.0, 0.0};
    if (!flat)
        face_normal(&view_vertices[g[0]], &view_vertices[g[1]], &view_vertices[g[2]], normal);
    // A degenerate face adds nothing: whole normals plus zero stay as they are.
    if (normal[0] != 0.0 || normal[1] != 0.0 || normal[2] != 0.0)
        for (int k = 0; k < 3; ++k) add_face_normal(&model_vertices[g[k]], normal);
    for (int k = 0; k < 3; ++k) {
        if (building) { // each new face pulls the vertex normal halfway towards itself
            Vertex& v = model_vertices[g[k]];
            v.nx /= 2, v.ny /= 2, v.nz /= 2;
        } else {
            vertex_face_uses[g[k]] += 1;
        }
    }
    for (int k = 0; k < 3; ++k) face->vertices[k] = &view_vertices[g[k]];
    face->kind = MESH_ENVMAP;
    tree_face_count += 1;
    total_faces += 1;
}

// Ground and tree so far, one camera step per frame, until the row is a multiple of 16.
void growth_frames() {
    begin_music_wait("a row that is a multiple of 16");
    do {
        growth_phase += 1;
        if (growth_phase > 255) growth_phase = 0;
        const int32_t p = growth_phase;
        copy_frame(back_buffer, effect_picture->pixels);
        draw_count = 0;
        const int32_t rx = (cosine256[p] >> 3) + 315;
        const int32_t ry = (sine256[p] >> 1) + 180;
        const int32_t tz = (sine256[(3 * p) % 256] >> 1) + 128;
        set_transform(rx, ry, 0, 0, 0, tz);
        transform_mesh(3);
        transform_mesh(tree_slot); // the tree as far as built
        draw_faces();
        copy_to_display(back_buffer);
        if (key_waiting()) check_abort_key();
        poll_music();
    } while ((music_row & 15) != 0);
    platform::trace_event("growth", "tree");
}

} // namespace

void create_tree() {
    auto* mesh =
        mesh_count < MAX_MESHES ? static_cast<Mesh*>(std::calloc(1, sizeof(Mesh))) : nullptr;
    if (!mesh) out_of_memory("object", mesh_count);
    meshes[mesh_count] = mesh;
    tree_mesh = mesh;
    tree_slot = mesh_count;
    mesh->kind = MESH_ENVMAP;
    mesh->first_vertex = total_vertices;
    mesh->face_count = 0;
    mesh_count += 1;
    build_tree(0, true);
}

void build_tree(int32_t sway, bool building) {
    if (!building) {
        total_vertices -= tree_mesh->end_vertex - tree_mesh->first_vertex;
        total_faces -= tree_mesh->face_count;
        const double s = sway;
        branch_turn[0] = static_cast<int32_t>(17 + 12 * std::sin(2 * s * PI / 128));
        branch_turn[1] = static_cast<int32_t>(17 - 12 * std::cos(2.3 * s * PI / 128));
        branch_turn[2] = static_cast<int32_t>(-(17 + 12 * std::sin(1.6 * s * PI / 128)));
        tree_face_count = 0;
    }
    // Only the tree ever counts uses, so the entries below its first vertex stay zero: clearing
    // and dividing from there leaves every entry and normal as a pass over the whole table would.
    const int32_t first = tree_mesh->first_vertex;
    std::memset(vertex_face_uses + first, 0, sizeof(int32_t) * (MAX_VERTICES - first));

    int32_t root[4];
    for (int j = 0; j < 4; ++j)
        root[j] = emit_corner(ROOT_HALF_WIDTH * CORNER_X[j], ROOT_Y, ROOT_HALF_WIDTH * CORNER_Z[j],
                              building);
    grow_branch(0, ROOT_Y, 0, 0, 65, 45, 50, root, building);
    tree_mesh->end_vertex = total_vertices;

    // True averages of the rebuild; the growing build counted nothing. Truncating integer
    // division, done in double: exact for quotients of 32-bit integers, and it pipelines.
    for (int32_t i = first; i < total_vertices; ++i) {
        const int32_t uses = vertex_face_uses[i];
        if (uses == 0) continue;
        const double d = uses;
        Vertex& v = model_vertices[i];
        v.nx = static_cast<int32_t>(v.nx / d);
        v.ny = static_cast<int32_t>(v.ny / d);
        v.nz = static_cast<int32_t>(v.nz / d);
    }
}

void grow_branch(int32_t x, int32_t y, int32_t z, int32_t depth, int32_t turn, int32_t tilt,
                 int32_t length, const int32_t base[4], bool building) {
    if (depth > DEEPEST) return;
    const int32_t h = DEEPEST - depth; // half width of the tip square; 0: a point
    for (int k = 0; k < 3; ++k) {
        const int32_t t = turn + branch_turn[k];
        const int32_t u = tilt + branch_tilt[k];
        // Products shifted arithmetically: a floor division by 256.
        const int32_t tip_x = x + ((length * cosine_of(t)) >> 8);
        const int32_t tip_y = y - ((length * sine_of(t)) >> 8);
        const int32_t tip_z = z + ((length * cosine_of(u)) >> 8);

        int32_t corners[8];
        for (int j = 0; j < 4; ++j) {
            corners[j] = base[j];
            corners[4 + j] =
                emit_corner(tip_x + h * CORNER_X[j], tip_y + h, tip_z + h * CORNER_Z[j], building);
        }
        for (const auto& slots : BRANCH_FACES) {
            const int32_t g[3] = {corners[slots[0]], corners[slots[1]], corners[slots[2]]};
            // A point tip (h = 0): a face with two tip corners has no area.
            const bool flat = h == 0 && (slots[0] >= 4) + (slots[1] >= 4) + (slots[2] >= 4) == 2;
            emit_face(g, flat, building);
        }
        tree_mesh->face_count = tree_face_count;
        tree_mesh->end_vertex = total_vertices;

        if (building) {
            if (depth < 2) growth_frames();
            growth_phase += 5; // no wrap here: the next growth frame resets it
        }
        grow_branch(tip_x, tip_y, tip_z, depth + 1, t, u, static_cast<int32_t>(length * 0.7),
                    corners + 4, building);
    }
}
