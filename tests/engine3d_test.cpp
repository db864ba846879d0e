// The 3D engine: loader and normals, transform and projection, culling, order and filling.
#include "engine3d/mesh.h"
#include "engine3d/rasterise.h"
#include "engine3d/transform.h"
#include "platform/machine/video.h"

#include "assets/pcx.h"
#include "effects/tables.h"
#include "object_fixtures.h"
#include "screen/screen.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace fixture;

// Empty mesh tables and draw list, empty edge sets (as start-up leaves them).
void reset_engine() {
    // The pointers are cleared and not freed: some tests store the address of a local Mesh in
    // meshes[0], and one that ends early on a failed ASSERT leaves it there for the next test to
    // find.
    for (Mesh*& mesh : meshes) mesh = nullptr;
    mesh_count = total_vertices = total_faces = 0;
    std::memset(model_vertices, 0, sizeof model_vertices);
    std::memset(view_vertices, 0, sizeof view_vertices);
    draw_count = 0;
    // Byte 248 is 0xF8, so a 16-bit x reads 0xF8F8 = -1800, the value that marks a row as empty.
    // The u and v columns are left alone, so they still hold what an earlier test wrote.
    std::memset(edge_set_a.x, 248, sizeof edge_set_a.x);
    std::memset(edge_set_b.x, 248, sizeof edge_set_b.x);
}

// SetUp runs again before each test of this fixture, so a test may leave meshes, counts and edge
// entries behind. The tables and the back buffer come first because set_transform and the drawing
// calls depend on them.
class Engine : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_tables_and_back_buffer();
        reset_engine();
    }
};

// --- loader -----------------------------------------------------------------------------

// Three faces meet at the origin corner of an axis-aligned tetrahedron, each facing out
// along one axis; a degenerate fourth face on the diagonal still counts for vertex 0.
const std::vector<ObjectVertex> CORNER = {
    {0, 0, 0, 1, 2},  {10, 0, 0, 3, 4},     {0, 10, 0, 5, 6},    {0, 0, 10, 7, 8},
    {5, 5, 5, 9, 10}, {10, 10, 10, 11, 12}, {99, 99, 99, 13, 14}}; // in no face
const std::vector<ObjectFace> CORNER_FACES = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {0, 4, 5}};
// The same faces wound the other way: negative sums, divided truncating toward zero.
const std::vector<ObjectFace> CORNER_FACES_REVERSED = {{0, 2, 1}, {0, 3, 2}, {0, 1, 3}};
// One face whose normal (1, 1, 0) scales to 90.51 per component.
const std::vector<ObjectVertex> DIAGONAL = {{0, 0, 0, 0, 0}, {0, 0, 10, 0, 0}, {10, -10, 0, 0, 0}};

// Loads three objects from one packed file and checks how they share the vertex tables: 7 + 7 + 3
// = 17 vertices and 4 + 3 + 1 = 8 faces, each object starting where the one before ended.
TEST_F(Engine, LoaderNormalsAndVertexRanges) {
    ObjectFile file({packed_object(CORNER, CORNER_FACES, 0, 0),
                     packed_object(CORNER, CORNER_FACES_REVERSED, 3, 2), // 32766 as u
                     packed_object(DIAGONAL, {{0, 1, 2}}, 4, 1)});
    InFolder cwd(file.dir);
    load_mesh("a.asc", MESH_ENVMAP, file.offsets[0]);
    load_mesh("b.asc", MESH_ENVMAP, file.offsets[1]);
    load_mesh("c.asc", MESH_TEXTURED, file.offsets[2]);

    // Fatal on purpose of the loop below: with fewer meshes loaded, meshes[m] would still be null
    // there.
    ASSERT_EQ(mesh_count, 3);
    EXPECT_EQ(total_vertices, 17);
    EXPECT_EQ(total_faces, 8);
    struct Range {
        int first, end, faces;
        uint8_t kind;
    };
    // The ranges are half-open: the second object owns vertices 7 to 13. The kinds are written as
    // plain numbers, 2 for MESH_ENVMAP and 3 for MESH_TEXTURED.
    const Range ranges[] = {{0, 7, 4, 2}, {7, 14, 3, 2}, {14, 17, 1, 3}};
    for (int m = 0; m < 3; ++m) {
        const Mesh* mesh = meshes[m];
        EXPECT_EQ(mesh->first_vertex, ranges[m].first) << m;
        EXPECT_EQ(mesh->end_vertex, ranges[m].end) << m;
        EXPECT_EQ(mesh->face_count, ranges[m].faces) << m;
        EXPECT_EQ(mesh->kind, ranges[m].kind) << m;
        for (int f = 0; f < mesh->face_count; ++f) EXPECT_EQ(mesh->faces[f]->kind, mesh->kind);
    }
    // Face indices start again at 0 in every object, and faces reference view vertices.
    EXPECT_EQ(meshes[1]->faces[0]->vertices[1], &view_vertices[9]);
    EXPECT_EQ(meshes[2]->faces[0]->vertices[2], &view_vertices[16]);
    // Both tables are filled at load time. Entry 8 is vertex 1 of the second object (7 + 1), and
    // entry 13 is its vertex 6, which belongs to no face but keeps its texture coordinates 13 and
    // 14.
    EXPECT_EQ(view_vertices[8].x, 10);
    EXPECT_EQ(model_vertices[13].u, 13);
    EXPECT_EQ(view_vertices[13].v, 14);

    struct Normal {
        int index, nx, ny, nz;
    };
    // A face's normal is scaled to length 128, and a vertex gets the sum over its faces divided by
    // their number. Vertex 8 lies in two reversed faces, (0, -128, 0) and (0, 0, -128), hence -64
    // twice. The diagonal face gives 90, not 91, because the fraction is dropped.
    const Normal normals[] = {
        {0, 32, 32, 32}, // (128, 128, 128) over four faces, one of them degenerate
        {1, 0, 64, 64},     {2, 64, 0, 64},  {3, 64, 64, 0},
        {4, 0, 0, 0},       {5, 0, 0, 0},  // only in the degenerate face
        {6, 0, 0, 0},                      // in no face
        {7, -42, -42, -42},                // -128 / 3 truncates toward zero
        {8, 0, -64, -64},   {11, 0, 0, 0}, // the reversed object has no degenerate face
        {14, 90, 90, 0},    {15, 90, 90, 0}, {16, 90, 90, 0},
    };
    for (const Normal& n : normals) {
        const Vertex& v = model_vertices[n.index];
        EXPECT_EQ(v.nx, n.nx) << "vertex " << n.index;
        EXPECT_EQ(v.ny, n.ny) << "vertex " << n.index;
        EXPECT_EQ(v.nz, n.nz) << "vertex " << n.index;
    }
}

// Each case breaks one limit of the loader, which must print its message and end the process with
// code 1.
TEST_F(Engine, LoaderRefusesWhatWouldNotFit) {
    // One more than the limit in both lists. The 4001 faces name valid vertices, so the face count
    // is the sole reason for that refusal.
    std::vector<ObjectVertex> many_vertices(MAX_VERTICES + 1, {1, 2, 3, 0, 0});
    std::vector<ObjectFace> many_faces(MAX_FACES + 1, {0, 1, 2});
    struct Case {
        const char* name;
        std::vector<uint8_t> object;
        // Written straight into mesh_count, so a full table can be tested without loading five
        // objects first.
        int meshes_before;
        const char* message;
    };
    // The messages are regular expressions, which is why their parentheses are escaped. Faces and
    // vertices are numbered from 0: in an object of three vertices, index 3 is the first one past
    // the end.
    const Case cases[] = {
        {"index-past-end", packed_object(DIAGONAL, {{0, 1, 2}, {0, 3, 1}}), 0,
         "ERROR! x.asc: face 1 names vertex 3, but the object has 3 vertices"},
        {"negative-index", packed_object(DIAGONAL, {{0, -1, 2}}), 0,
         "ERROR! x.asc: face 0 names vertex -1, but the object has 3 vertices"},
        {"too-many-vertices", packed_object(many_vertices, {{0, 1, 2}}), 0,
         "ERROR! x.asc: too many vertices \\(all objects together hold at most 10000\\)"},
        {"too-many-faces", packed_object(DIAGONAL, many_faces), 0,
         "ERROR! x.asc: more than 4000 faces"},
        {"sixth-object", packed_object(DIAGONAL, {{0, 1, 2}}), MAX_MESHES,
         "ERROR! x.asc: no room for another object \\(at most 5\\)"},
        {"no-faces", packed_object(DIAGONAL, {}), 0, "ERROR! x.asc is not a 3DStudio .ASC file!"},
    };
    for (const Case& c : cases) {
        ObjectFile file({c.object});
        InFolder cwd(file.dir);
        // The block runs in a child process, so the changed mesh_count and the exit do not reach
        // the other cases. The macro matches against standard error, so standard output is pointed
        // there first. If load_mesh returns, exit code 0 makes the case fail.
        EXPECT_EXIT(
            {
                mesh_count = c.meshes_before;
                ::dup2(2, 1); // the message goes to standard output
                load_mesh("x.asc", MESH_ENVMAP, file.offsets[0]);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), c.message)
            << c.name;
    }
}

// --- transform --------------------------------------------------------------------------

TEST_F(Engine, MatricesOfIdentityAndQuarterTurn) {
    struct Case {
        int ax, ay, az;
        int32_t m[9];
    };
    // Three rows of three, with 256 standing for 1.0. For 90 degrees about x, row 1 is (0, 0, 256)
    // and row 2 is (0, -256, 0), so the new y is the old z and the new z is minus the old y.
    const Case cases[] = {
        {0, 0, 0, {256, 0, 0, 0, 256, 0, 0, 0, 256}},
        {90, 0, 0, {256, 0, 0, 0, 0, 256, 0, -256, 0}},
        {0, 90, 0, {0, 0, -256, 0, 256, 0, 256, 0, 0}},
        {0, 0, 90, {0, 256, 0, -256, 0, 0, 0, 0, 256}},
    };
    for (const Case& c : cases) {
        set_transform(c.ax, c.ay, c.az, 1, 2, 3);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(rotation_matrix[i], c.m[i])
                << c.ax << "," << c.ay << "," << c.az << " M" << i;
        EXPECT_EQ(translation[0], 1);
        EXPECT_EQ(translation[2], 3);
    }
}

TEST_F(Engine, ProjectAxis) {
    struct Case {
        int32_t value, depth, centre, expected;
    };
    // The rule is centre + value x 256 / (depth + 255), truncated toward zero. At depth 257 the
    // divisor is 512, so 100 gives 25600 / 512 = 50 and lands on 210. Depth -255 would divide by
    // zero and is therefore moved to -254.
    const Case cases[] = {
        {10, 0, 160, 170},                      // 2560 / 255
        {-10, 0, 160, 150},                     // truncation toward zero
        {1, -255, 100, 356},                    // -255 is taken as -254: divisor 1
        {1, -254, 100, 356},                    // divisor 1
        {1, -256, 100, -156},                   // behind the eye: mirrored
        {100, 257, 160, 210},                   // 25600 / 512
        {-100, 257, 160, 110},                  //
        {-8388608, -256, 160, INT32_MIN + 160}, // -2^31 / -1 wraps instead of trapping
    };
    for (const Case& c : cases)
        EXPECT_EQ(project_axis(c.value, c.depth, c.centre), c.expected)
            << c.value << " at depth " << c.depth;
}

TEST_F(Engine, TransformRotatesTranslatesAndProjects) {
    // Zeroed memory gives first_vertex 0 and face_count 0, so the transform covers vertices 0 to 3
    // and has no face to add to the draw list.
    meshes[0] = static_cast<Mesh*>(std::calloc(1, sizeof(Mesh)));
    meshes[0]->end_vertex = 4;
    mesh_count = 1;
    // The fields run x, y, z, then the normal, then u and v. Position and normal point the same
    // way here, so one rotation can be checked on both.
    model_vertices[0] = {0, 0, 100, 0, 0, 128, 5, 6}; // on +z
    model_vertices[1] = {0, 100, 0, 0, 128, 0, 0, 0}; // on +y
    model_vertices[2] = {-300, 0, 0, -300, 0, 0, 0, 0};
    model_vertices[3] = {7, -9, 0, 0, 0, 0, 0, 0};
    view_vertices[0].u = 5, view_vertices[0].v = 6;

    set_transform(90, 0, 0, 0, 0, 0);
    transform_mesh(0);
    EXPECT_EQ(view_vertices[0].z, 0); // +z onto +y
    // The rotated point has y 100 and z 0, so the divisor is 255: 25600 / 255 truncates to 100,
    // and the screen row is 200.
    EXPECT_EQ(view_vertices[0].y, 100 + 100 * 256 / 255);
    EXPECT_EQ(view_vertices[0].ny, 128);
    EXPECT_EQ(view_vertices[0].nz, 0);
    EXPECT_EQ(view_vertices[1].z, -100); // +y onto -z
    EXPECT_EQ(view_vertices[1].nz, -128);
    EXPECT_EQ(view_vertices[0].u, 5); // texture coordinates stay as loaded
    EXPECT_EQ(view_vertices[0].v, 6);

    set_transform(0, 0, 0, 0, 0, 0);
    // Overwriting one matrix entry leaves row 0 as (1, 0, 0), so x -300 gives the sum -300.
    // Truncating division makes that -1, where a right shift by 8 would give -2. The projected
    // column is then 160 - 1 = 159.
    rotation_matrix[0] = 1; // a rotated sum of -300
    transform_mesh(0);
    EXPECT_EQ(view_vertices[2].nx, -1) << "-300 / 256 truncates to -1";
    EXPECT_EQ(view_vertices[2].x, 160 + (-1 * 256) / 255);

    // Building the matrix again also removes the entry changed above. Vertex 3 moves to (27, -39,
    // 255), so the divisor is 510: 6912 / 510 gives 13 and column 173, and -9984 / 510 gives -19
    // and row 81.
    set_transform(0, 0, 0, 20, -30, 255);
    transform_mesh(0);
    EXPECT_EQ(view_vertices[3].z, 255);
    EXPECT_EQ(view_vertices[3].x, 160 + (27 * 256) / 510);
    EXPECT_EQ(view_vertices[3].y, 100 + (-39 * 256) / 510);
}

// --- visibility -------------------------------------------------------------------------

// A mesh of one face whose view vertices are set by hand.
struct OneFace {
    // The face points at these corners and the mesh points at the face, all inside one object, so
    // a OneFace must stay where it was built; a copy would still point into the first one.
    Vertex corners[3];
    Face face{{&corners[0], &corners[1], &corners[2]}, MESH_ENVMAP};
    Mesh* mesh = static_cast<Mesh*>(std::calloc(1, sizeof(Mesh)));
    OneFace(Vertex a, Vertex b, Vertex c) : corners{a, b, c} {
        mesh->faces[0] = &face;
        mesh->face_count = 1;
    }
    ~OneFace() { std::free(mesh); }
};

Vertex at(int32_t x, int32_t y, int32_t z = 0) {
    return Vertex{x, y, z, 0, 0, 0, 0, 0};
}

TEST_F(Engine, VisibilityPass) {
    struct Case {
        const char* name;
        Vertex a, b, c;
        bool kept;
    };
    // A face is kept when its screen corners wind with a negative cross product; the first case
    // gives 0 x 0 - (-40) x (-40) = -1600. The depth and off-screen cases wind the same way, so it
    // is the depth or border test that drops them. The last case has its corners outside the
    // screen, but on different sides, and must stay.
    const Case cases[] = {
        {"counter-clockwise", at(10, 10), at(10, 50), at(50, 10), true},
        {"reversed corners", at(10, 10), at(50, 10), at(10, 50), false},
        {"on one line", at(10, 10), at(20, 20), at(30, 30), false},
        {"a corner at depth -200", at(10, 10, 500), at(10, 50, -200), at(50, 10, 500), false},
        {"depth -199", at(10, 10, -199), at(10, 50, -199), at(50, 10, -199), true},
        {"all left", at(-50, 10), at(-50, 50), at(-1, 10), false},
        {"one corner on screen", at(-50, 10), at(-50, 50), at(0, 10), true},
        {"all right", at(320, 10), at(320, 50), at(400, 10), false},
        {"all below", at(10, 200), at(10, 250), at(50, 200), false},
        {"all above", at(10, -40), at(10, -1), at(50, -40), false},
        {"spanning the screen", at(-100, -100), at(-100, 400), at(500, -100), true},
    };
    for (const Case& c : cases) {
        OneFace one(c.a, c.b, c.c);
        // The list may still name the face of the previous case, whose storage is gone by now.
        // Setting the count to 0 keeps that entry from being read.
        draw_count = 0;
        append_visible_faces(one.mesh);
        EXPECT_EQ(draw_count, c.kept ? 1 : 0) << c.name;
    }
}

TEST_F(Engine, DrawListStopsAtItsEnd) {
    OneFace one(at(10, 10), at(10, 50), at(50, 10));
    // One visible face repeated MAX_FACES times fills the draw list exactly with the first call,
    // so the second call must add nothing. Without the limit it would write past the end of the
    // list.
    Mesh* big = static_cast<Mesh*>(std::calloc(1, sizeof(Mesh)));
    for (int i = 0; i < MAX_FACES; ++i) big->faces[i] = &one.face;
    big->face_count = MAX_FACES;
    append_visible_faces(big);
    append_visible_faces(big);
    EXPECT_EQ(draw_count, MAX_FACES);
    std::free(big);
}

// --- order ------------------------------------------------------------------------------

TEST_F(Engine, EqualKeysComeOutInThePartitionsOrder) {
    // Larger keys come first, as the painter's order needs. Equal keys do not keep their list
    // order: three keys of 5 come out as faces 1, 2, 0. Another sort with other ties would change
    // which of two equally deep faces covers the other.
    struct Case {
        std::vector<int32_t> keys; // faces named 0, 1, 2, ... in list order
        std::vector<int> order;    // the faces after sorting
    };
    const Case cases[] = {
        {{5, 5, 5}, {1, 2, 0}},
        {{1, 3, 3, 2}, {1, 2, 3, 0}},
        {{7, 9, 8}, {1, 2, 0}},
        {{4}, {0}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.keys.size());
        // Both vectors get their full size here, because faces hold pointers into depths and the
        // draw list holds pointers into faces; growing either later would break them.
        std::vector<Vertex> depths(n);
        std::vector<Face> faces(n);
        for (int i = 0; i < n; ++i) {
            // A face's key is the sum of its three corner depths. With one vertex used for all
            // three corners it is three times the given number, which leaves the order unchanged.
            depths[i] = at(0, 0, c.keys[i]);
            faces[i] = Face{{&depths[i], &depths[i], &depths[i]}, MESH_ENVMAP};
            draw_list[i] = &faces[i];
        }
        // The second bound is the last index, not the count.
        sort_faces(0, n - 1);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(draw_list[i] - faces.data(), c.order[i]) << "entry " << i << " of " << n;
    }
}

// --- edges and spans --------------------------------------------------------------------

bool edge_sets_empty() {
    // An entry counts as present by its x alone. Stale u and v values are expected to remain in
    // emptied rows and are not looked at.
    for (int row = 0; row < EDGE_ROWS; ++row)
        if (edge_set_a.x[row] != EDGE_EMPTY || edge_set_b.x[row] != EDGE_EMPTY) return false;
    return true;
}

TEST_F(Engine, EdgeWalkSkipsItsTopRowAndClipsRows) {
    // Row -5 to 3: dx = 80 x 256 / 8; row -5 + k holds xa + (k - 1) dx.
    walk_edge_uv(0, -5, 80, 3, 0, 8, 16, 0);
    // The step is 80 x 256 / 8 = 2560, or 10 columns a row. Row -4 holds 0, so row 0 is four steps
    // on, at 40. The values trail by one step, so the edge's last row, 3, holds 70 and not its end
    // point 80.
    const int16_t xs[] = {40, 50, 60, 70};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(edge_set_a.x[row], xs[row]) << row;
        EXPECT_EQ(edge_set_a.u[row], (row + 4) * 256) << row;
        EXPECT_EQ(edge_set_a.v[row], 16 * 256 - (row + 4) * 512) << row;
        EXPECT_EQ(edge_set_b.x[row], EDGE_EMPTY) << row;
    }
    EXPECT_EQ(edge_set_a.x[4], EDGE_EMPTY);
    // A second edge over the same rows goes into the other set; a flat one records nothing.
    walk_edge_uv(300, 3, 300, 1, 0, 0, 0, 0);
    walk_edge_uv(10, 2, 90, 2, 0, 0, 0, 0);
    // The edge was given bottom end first, from row 3 up to row 1. Its top is still row 1, which
    // is skipped, so set b gets rows 2 and 3 while set a keeps 50 in row 1.
    EXPECT_EQ(edge_set_b.x[1], EDGE_EMPTY);
    EXPECT_EQ(edge_set_b.x[2], 300);
    EXPECT_EQ(edge_set_b.x[3], 300);
    EXPECT_EQ(edge_set_a.x[1], 50);
    // Rows past the bottom are skipped.
    walk_edge_uv(0, 198, 0, 230, 0, 0, 0, 0);
    EXPECT_EQ(edge_set_a.x[199], 0);
}

// Edge steps against a plain division for every height up to past the reciprocal table: the u
// column of the second row below the top holds the step itself.
TEST_F(Engine, EdgeStepsMatchThePlainDivisionAtEveryHeight) {
    // The first two are the widest spans whose product with 256 still fits 32 signed bits:
    // -8388608 x 256 is exactly -2^31.
    const int32_t spans[] = {8388607, -8388608, 12345, -12345, 1, -1, 0, 255, -256};
    for (int32_t h = 2; h <= 1100; ++h)
        for (int32_t span : spans) {
            // With the top at row -1, row 0 holds the start value 0 and row 1 holds one step. The
            // height starts at 2 because a shorter edge would not reach row 1.
            walk_edge_uv(0, -1, 0, h - 1, 0, span, 0, 0);
            const int32_t step = static_cast<int32_t>(int64_t{span} * 256 / h);
            ASSERT_EQ(edge_set_a.u[1], step) << span << " over " << h << " rows";
            // Row 1 must be empty again before the next walk. Otherwise that edge would go into
            // set b, and the check would read the old step from set a.
            std::memset(edge_set_a.x, 248, sizeof edge_set_a.x);
        }
}

// A texture whose pixel is its column (or its row), to read the coordinates back.
std::vector<uint8_t> coordinate_texture(bool rows) {
    std::vector<uint8_t> t(65536);
    // A texel's index is row x 256 + column, so the high byte is the row and the low byte the
    // column.
    for (int i = 0; i < 65536; ++i) t[i] = static_cast<uint8_t>(rows ? i >> 8 : i & 255);
    return t;
}

TEST_F(Engine, SpansStepClipAndWrap) {
    const std::vector<uint8_t> columns = coordinate_texture(false), rows = coordinate_texture(true);
    struct Case {
        const char* name;
        int32_t x1, u1, v1, x2, u2, v2;
        bool by_rows;
        // Both ends are included. The pair 1, 0 contains no column and stands for a span that
        // draws nothing.
        int first, last;    // columns expected to be drawn
        int texel_at_first; // texture column (or row) read there
        int texel_step;     // per column
    };
    // Coordinates are in 1/256 texel. In the first case u goes from 4096 to 8192 over 16 columns,
    // a step of 256 or one texel. In the left-clipped case ten columns are cut off, so column 0
    // must read texel 10 and not start again at 0. The value 256 << 8 is 65536, which is 0 in 16
    // bits.
    const Case cases[] = {
        {"up by 256", 0, 16 << 8, 0, 15, 32 << 8, 0, false, 0, 15, 16, 1},
        {"down by 256", 0, 32 << 8, 0, 15, 16 << 8, 0, false, 0, 15, 32, -1},
        {"v down by 256", 100, 0, 32 << 8, 115, 0, 16 << 8, true, 100, 115, 32, -1},
        {"clipped at the left", -10, 0, 0, 9, 20 << 8, 0, false, 0, 9, 10, 1},
        {"clipped at the right", 310, 0, 0, 329, 20 << 8, 0, false, 310, 319, 0, 1},
        {"coordinate 256 reads column 0", 0, 256 << 8, 0, 9, 256 << 8, 0, false, 0, 9, 0, 0},
        {"entirely left", -30, 0, 0, -1, 20 << 8, 0, false, 1, 0, 0, 0},
        {"entirely right", 320, 0, 0, 400, 20 << 8, 0, false, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The expected texels lie between 0 and 32, so the background 0xAA cannot be taken for a
        // drawn pixel.
        std::memset(back_buffer, 0xAA, FRAME_BYTES);
        fill_textured_span(c.x1, c.u1, c.v1, c.x2, c.u2, c.v2, 7,
                           (c.by_rows ? rows : columns).data(), back_buffer);
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const bool drawn = x >= c.first && x <= c.last;
            const int expected =
                drawn ? (c.texel_at_first + (x - c.first) * c.texel_step) & 255 : 0xAA;
            ASSERT_EQ(back_buffer[7 * SCREEN_WIDTH + x], expected) << c.name << " column " << x;
        }
        // The rest of the frame is checked too, since a span clipped wrongly at either side would
        // spill into row 6 or row 8.
        for (int i = 0; i < FRAME_BYTES; ++i)
            if (i / SCREEN_WIDTH != 7) {
                ASSERT_EQ(back_buffer[i], 0xAA) << c.name << " byte " << i;
            }
    }
}

// Every span width against a plain division: spans clipped far left show any error in the step
// multiplied by the clipped columns.
TEST_F(Engine, SpanStepsMatchThePlainDivisionAtEveryWidth) {
    const std::vector<uint8_t> columns = coordinate_texture(false);
    const uint16_t ends[][2] = {{0, 65535}, {65535, 0}, {12345, 54321}, {54321, 12345},
                                {256, 257}, {257, 256}, {1000, 1000}};
    std::vector<int32_t> widths;
    for (int32_t n = 1; n <= 1100; ++n) widths.push_back(n);
    for (int32_t n = 1101; n < 65536; n += 97) widths.push_back(n);
    widths.push_back(65536);
    for (int32_t n : widths)
        for (const auto& e : ends) {
            // Up to width 32773 the span ends at column 4, so five columns or fewer are seen after
            // n - 5 clipped ones. At 32773 the start is -32768, the lowest 16-bit x; wider spans
            // keep that start and grow to the right, up to 32767.
            const int32_t x1 = n <= 32773 ? 5 - n : -32768, x2 = x1 + n - 1;
            // The step is rounded down in both directions. Over 1100 columns, 0 to 65535 gives 59,
            // while 65535 to 0 gives -(66634 / 1100) = -60, where the exact value is about -59.6.
            const int32_t step = e[1] >= e[0] ? (e[1] - e[0]) / n : -((e[0] - e[1] + n - 1) / n);
            fill_textured_span(x1, e[0], 0, x2, e[1], 0, 3, columns.data(), back_buffer);
            for (int32_t x = std::max(x1, 0); x <= std::min(x2, 319); ++x) {
                const uint32_t u = static_cast<uint32_t>(e[0] + (x - x1) * step) & 0xFFFF;
                ASSERT_EQ(back_buffer[3 * SCREEN_WIDTH + x], u >> 8)
                    << "width " << n << " from " << e[0] << " to " << e[1] << " column " << x;
            }
        }
}

// Byte 321 is row 1, column 1. It is set to 1 even when there are no faces, so every comparison of
// whole frames has to allow for it.
TEST_F(Engine, EmptyDrawListSetsOnlyTheMarkerPixel) {
    std::memset(back_buffer, 9, FRAME_BYTES);
    draw_faces();
    for (int i = 0; i < FRAME_BYTES; ++i)
        ASSERT_EQ(back_buffer[i], i == 321 ? 1 : 9) << "byte " << i;
}

// Faces drawn from empty edge sets (one pass per face) and from sets holding an entry in a row
// no face reaches (edge sets, then fill) must leave the same pixels and the same stale u and v.
// Edges whose x reads EDGE_EMPTY on some rows make set b keep an earlier face's values there.
TEST_F(Engine, FacesFillAlikeWithOrWithoutEntriesLeftInTheEdgeSets) {
    std::vector<uint8_t> texels(65536);
    for (int i = 0; i < 65536; ++i) texels[i] = static_cast<uint8_t>(i * 13 + (i >> 8) * 5);
    Picture texture{5, 256, 256, nullptr, texels.data()};
    Mesh holder{};
    holder.texture = &texture;
    // draw_faces takes the texture from meshes[0], whichever object the faces belong to, so a mesh
    // with nothing but a texture is enough here.
    meshes[0] = &holder;
    // The normal is set to the texture coordinates minus 128. An environment-mapped face adds 128
    // back, so both kinds of face read the same texels from the same corner.
    const auto corner = [](int32_t x, int32_t y, int32_t u, int32_t v) {
        Vertex c = at(x, y);
        c.u = static_cast<uint8_t>(u), c.v = static_cast<uint8_t>(v), c.nx = u - 128,
        c.ny = v - 128;
        return c;
    };
    // Three corners to a face. The second face has a vertical edge at x -1800, the empty mark
    // itself, the third and fourth cross that column, and the sixth is flat on row 100 and records
    // no edge.
    Vertex c[] = {
        corner(-40, 5, 0, 0),      corner(250, 30, 255, 40),    corner(30, 140, 90, 255),
        corner(-1800, 10, 5, 200), corner(-1800, 60, 60, 9),    corner(100, 35, 200, 130),
        corner(-1900, 20, 0, 0),   corner(-1700, 80, 255, 255), corner(40, 50, 30, 90),
        corner(-2000, 70, 10, 10), corner(-1800, 5, 70, 20),    corner(-1600, 90, 30, 250),
        corner(310, -30, 3, 4),    corner(330, 120, 99, 1),     corner(150, 148, 7, 77),
        corner(5, 100, 0, 255),    corner(5, 100, 255, 0),      corner(60, 100, 9, 9),
    };
    Face faces[6];
    for (int f = 0; f < 6; ++f) {
        // Decreasing depth keys keep the list order through the sort.
        c[3 * f].z = 100 - 10 * f;
        faces[f] =
            Face{{&c[3 * f], &c[3 * f + 1], &c[3 * f + 2]}, f % 2 ? MESH_TEXTURED : MESH_ENVMAP};
    }
    std::vector<uint8_t> pixels[2];
    std::vector<int32_t> stale[2];
    for (int run = 0; run < 2; ++run) {
        std::memset(edge_set_a.x, 248, sizeof edge_set_a.x);
        std::memset(edge_set_b.x, 248, sizeof edge_set_b.x);
        for (int row = 0; row < EDGE_ROWS; ++row) {
            // Both runs start from the same u and v, different in each row, so a stale value taken
            // from a wrong row or set shows up in the comparison.
            edge_set_a.u[row] = edge_set_b.u[row] = row * 77;
            edge_set_a.v[row] = edge_set_b.v[row] = row * 1234;
        }
        // This single entry makes the second run start from sets that are not empty. The lowest
        // corner is at row 148, so no face reads or clears it.
        if (run == 1) edge_set_a.x[199] = 12; // below every face
        for (int f = 0; f < 6; ++f) draw_list[f] = &faces[f];
        draw_count = 6;
        std::memset(back_buffer, 3, FRAME_BYTES);
        draw_faces();
        pixels[run].assign(back_buffer, back_buffer + FRAME_BYTES);
        // Row 199 is left out because the planted entry makes it differ between the runs.
        for (int row = 0; row < 199; ++row) {
            stale[run].push_back(edge_set_a.x[row]), stale[run].push_back(edge_set_b.x[row]);
            stale[run].push_back(edge_set_a.u[row]), stale[run].push_back(edge_set_a.v[row]);
            stale[run].push_back(edge_set_b.u[row]), stale[run].push_back(edge_set_b.v[row]);
        }
        for (int f = 0; f < 6; ++f) ASSERT_EQ(draw_list[f], &faces[f]) << f;
    }
    EXPECT_EQ(edge_set_a.x[199], 12);
    // Compared as plain truth values, so a failure does not print whole frames.
    EXPECT_TRUE(pixels[0] == pixels[1]);
    EXPECT_TRUE(stale[0] == stale[1]);
    // The mesh and its texture are local to this test, so the table must not keep pointing at
    // them.
    meshes[0] = nullptr;
}

// --- whole frames against a plain reference ------------------------------------------------

// Written as the rules read, per vertex, per face and per pixel, with nothing carried along.
struct Reference {
    static Vertex view(const Vertex& p) {
        const int32_t* m = rotation_matrix;
        auto row = [&](int r, int64_t x, int64_t y, int64_t z) {
            // The products are added in 64 bits and divided once, truncating toward zero. Dividing
            // each product by itself would drop up to three fractions and could differ by a unit
            // or two.
            return static_cast<int32_t>((m[3 * r] * x + m[3 * r + 1] * y + m[3 * r + 2] * z) / 256);
        };
        Vertex q = p;
        // x and y are kept apart until the depth is known; q.x and q.y then receive screen
        // positions, while q.z stays a depth. Normals are turned but not moved.
        const int32_t x = row(0, p.x, p.y, p.z) + translation[0];
        const int32_t y = row(1, p.x, p.y, p.z) + translation[1];
        q.z = row(2, p.x, p.y, p.z) + translation[2];
        q.nx = row(0, p.nx, p.ny, p.nz), q.ny = row(1, p.nx, p.ny, p.nz);
        q.nz = row(2, p.nx, p.ny, p.nz);
        // The divisor is 0 at depth -255 alone, and 1 is used there, just as project_axis does.
        const int32_t d = q.z == -255 ? 1 : q.z + 255;
        q.x = 160 + x * 256 / d;
        q.y = 100 + y * 256 / d;
        return q;
    }

    static bool visible(const Vertex* c[3]) {
        int left = 0, right = 0, above = 0, below = 0;
        for (int k = 0; k < 3; ++k) {
            // One corner this near the eye drops the whole face; faces are not cut at the near
            // limit.
            if (c[k]->z <= -200) return false;
            left += c[k]->x < 0, right += c[k]->x >= 320, above += c[k]->y < 0;
            below += c[k]->y >= 200;
        }
        if (left == 3 || right == 3 || above == 3 || below == 3) return false;
        // The differences are multiplied in 64 bits, since projected corners can lie very far off
        // the screen. Zero, a face seen edge-on, is dropped along with the positive values.
        const int64_t cross = int64_t{c[0]->x - c[1]->x} * (c[0]->y - c[2]->y) -
                              int64_t{c[0]->y - c[1]->y} * (c[0]->x - c[2]->x);
        return cross < 0;
    }

    struct Hit {
        int16_t x;
        int32_t u, v;
    };
    // Where edge a-b crosses `row` (8.8 values, trailing by one step), if it does.
    static bool crossing(int32_t xa, int32_t ya, int32_t ua, int32_t va, int32_t xb, int32_t yb,
                         int32_t ub, int32_t vb, int32_t row, Hit* hit) {
        if (ya == yb) return false;
        if (ya > yb) std::swap(xa, xb), std::swap(ya, yb), std::swap(ua, ub), std::swap(va, vb);
        // The top row is left out and the bottom row belongs to the edge. Two edges meeting at a
        // middle corner therefore do not both claim its row.
        if (row <= ya || row > yb) return false;
        const int32_t k = row - ya - 1, h = yb - ya;
        // The step is rounded before it is multiplied, which gives the same result as adding it
        // row by row. For the edge from (0, -5) to (80, 3) at row 0, k is 4 and the step 2560, so
        // 10240 >> 8 = 40.
        hit->x = static_cast<int16_t>((xa * 256 + k * ((xb - xa) * 256 / h)) >> 8);
        hit->u = ua * 256 + k * ((ub - ua) * 256 / h);
        hit->v = va * 256 + k * ((vb - va) * 256 / h);
        return true;
    }

    // Per-column step of a 16-bit value over n columns: floor going up, -ceil going down.
    static int32_t step(uint16_t from, uint16_t to, int32_t n) {
        // From 0 to 8 over 3 columns the step is 2; from 8 to 0 it is -(10 / 3) = -3.
        return to >= from ? (to - from) / n : -((from - to + n - 1) / n);
    }

    static void draw(const Face* face, const uint8_t* texture, uint8_t* frame) {
        int32_t x[3], y[3], u[3], v[3];
        for (int k = 0; k < 3; ++k) {
            const Vertex* c = face->vertices[k];
            x[k] = c->x, y[k] = c->y;
            // A normal component from -128 to 127 becomes a texture coordinate from 0 to 255, so
            // the facing of a corner picks its texel.
            u[k] = face->kind == MESH_TEXTURED ? c->u : c->nx + 128;
            v[k] = face->kind == MESH_TEXTURED ? c->v : c->ny + 128;
        }
        for (int32_t row = 0; row < 200; ++row) {
            Hit hits[3];
            int n = 0;
            for (int e = 0; e < 3; ++e) {
                const int a = e, b = (e + 1) % 3;
                // A row meets either no edge or two, as the top row of an edge is left out and
                // flat edges give nothing. The third slot keeps &hits[n] inside the array when the
                // last edge is tried after two hits.
                n += crossing(x[a], y[a], u[a], v[a], x[b], y[b], u[b], v[b], row, &hits[n]);
            }
            if (n == 0) continue;
            Hit l = hits[0], r = hits[1];
            // The swap needs a strictly smaller x. When both are equal the first edge found stays
            // on the left, and its u and v colour the single column.
            if (r.x < l.x) std::swap(l, r);
            const int32_t width = r.x - l.x + 1;
            // The ends are cut to 16 bits before the step is taken, so a value of 65536 counts as
            // 0, as in the span filler.
            const int32_t su = step(static_cast<uint16_t>(l.u), static_cast<uint16_t>(r.u), width);
            const int32_t sv = step(static_cast<uint16_t>(l.v), static_cast<uint16_t>(r.v), width);
            // Clipping limits the columns drawn, but u and v are still counted from the true left
            // end, so the texture does not slide when a face leaves the screen.
            for (int32_t col = std::max<int32_t>(l.x, 0); col <= std::min<int32_t>(r.x, 319);
                 ++col) {
                const uint32_t tu = static_cast<uint32_t>(l.u + (col - l.x) * su) & 0xFFFF;
                const uint32_t tv = static_cast<uint32_t>(l.v + (col - l.x) * sv) & 0xFFFF;
                frame[row * 320 + col] = texture[(tv >> 8) * 256 + (tu >> 8)];
            }
        }
    }
};

// A 16x16 texture picture: every lookup of the 256x256 walk stays inside its pixel block, and
// the texels past its 256 pixels read 0.
TEST_F(Engine, SmallTextureIsNeverReadPastItsPixels) {
    std::vector<uint8_t> pcx(128, 0);
    // A 128-byte header for 8-bit pixels whose last column and row are 15, which makes the picture
    // 16 x 16.
    pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[8] = 15, pcx[10] = 15, pcx[65] = 1,
    pcx[66] = 16;
    // One run of 16 pixels of colour 7 for each row. The byte 12 after the loop introduces the 768
    // palette bytes.
    for (int row = 0; row < 16; ++row) pcx.push_back(0xC0 | 16), pcx.push_back(7);
    pcx.push_back(12);
    pcx.resize(pcx.size() + 768, 0);
    const std::string path = test::temp_dir("small-texture") + "/small.pcx";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(pcx.data()), static_cast<std::streamsize>(pcx.size()));
    static Picture* small = nullptr; // kept, as the show keeps its pictures
    small = load_picture(path.c_str(), 0, static_cast<int32_t>(pcx.size()));
    ASSERT_NE(small, nullptr);
    ASSERT_EQ(small->width, 16);
    Mesh holder{};
    holder.texture = small;
    meshes[0] = &holder;

    // One face over the whole screen whose corners' normals reach both ends of the texture.
    Vertex corners[3] = {at(0, 0), at(0, 400), at(640, 0)};
    // The corners give u and v of 0 and 255, spread over 640 columns and 400 rows. The long edge
    // just reaches the lower right corner of the screen, so the face covers it below row 0.
    corners[0].nx = -128, corners[0].ny = -128;
    corners[1].nx = -128, corners[1].ny = 127;
    corners[2].nx = 127, corners[2].ny = -128;
    Face face{{&corners[0], &corners[1], &corners[2]}, MESH_ENVMAP};
    draw_list[0] = &face;
    draw_count = 1;
    std::memset(back_buffer, 9, FRAME_BYTES);
    draw_faces();
    int sevens = 0;
    // Texels are read at v x 256 + u, so the picture's 256 pixels all fall in the walk's row v =
    // 0, and the rows after it must read 0. A 9 left over would mean a pixel the face did not
    // cover.
    for (int i = SCREEN_WIDTH; i < FRAME_BYTES; ++i) { // the edges' top row 0 gets nothing
        ASSERT_TRUE(back_buffer[i] == 7 || back_buffer[i] == 0 || i == 321) << "byte " << i;
        sevens += back_buffer[i] == 7;
    }
    EXPECT_GT(sevens, 0) << "the picture's own pixels show where the walk passes them";
    EXPECT_GT(FRAME_BYTES - sevens, 30000) << "the rest of the 256x256 walk reads zeros";
    meshes[0] = nullptr;
}

// For each placement, checks the engine stage by stage against Reference: first the transformed
// vertices, then the faces kept, then the order and the pixels. A failure in an early stage ends
// the test before it can confuse a later one.
TEST_F(Engine, WholeFramesMatchThePlainReference) {
    ObjectFile file({torus_object(16, 12, 60, 25), torus_object(10, 8, 40, 15)});
    {
        InFolder cwd(file.dir);
        load_mesh("donut.asc", MESH_ENVMAP, file.offsets[0]);
        load_mesh("ground.asc", MESH_TEXTURED, file.offsets[1]);
    }
    std::vector<uint8_t> texels(65536);
    for (int i = 0; i < 65536; ++i) texels[i] = static_cast<uint8_t>((i >> 8) * 7 + (i & 255) * 3);
    Picture texture{5, 256, 256, nullptr, texels.data()};
    // Set on the first mesh alone, yet the cases that draw the second mesh use it too, because the
    // rasteriser reads its texture from meshes[0].
    meshes[0]->texture = &texture;

    struct Case {
        int mesh, ax, ay, az, tx, ty, tz;
    };
    const Case cases[] = {
        {0, 3, 3, 3, 0, 0, 0},
        {0, 45, 120, 300, 20, 0, 100},
        {0, 90, 0, 0, 0, 0, -100},
        {0, 200, 17, 59, -170, 40, 30}, // off the left edge and the bottom
        {0, 10, 350, 80, 150, -90, 10}, // off the right edge and the top
        {0, 0, 0, 0, 0, 0, -150},       // parts too near the eye
        {1, 30, 60, 90, 0, 20, 0},
        {1, 300, 10, 0, 100, 0, -60},
        {0, 0, 0, 0, 0, 0, 3000}, // far away: a few pixels
    };
    std::vector<uint8_t> expected(FRAME_BYTES);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mesh " << c.mesh << " angles " << c.ax << "," << c.ay << "," << c.az
                     << " at " << c.tx << "," << c.ty << "," << c.tz);
        set_transform(c.ax, c.ay, c.az, c.tx, c.ty, c.tz);
        // transform_mesh also adds the visible faces to the draw list, so the count must be 0
        // before it or the faces of the previous case would be drawn again.
        draw_count = 0;
        transform_mesh(c.mesh);
        const Mesh* mesh = meshes[c.mesh];
        for (int i = mesh->first_vertex; i < mesh->end_vertex; ++i) {
            const Vertex q = Reference::view(model_vertices[i]);
            ASSERT_EQ(view_vertices[i].x, q.x) << "vertex " << i;
            ASSERT_EQ(view_vertices[i].y, q.y) << "vertex " << i;
            ASSERT_EQ(view_vertices[i].z, q.z) << "vertex " << i;
            ASSERT_EQ(view_vertices[i].nx, q.nx) << "vertex " << i;
            ASSERT_EQ(view_vertices[i].ny, q.ny) << "vertex " << i;
        }
        std::vector<const Face*> kept;
        for (int f = 0; f < mesh->face_count; ++f) {
            const Vertex* corners[3] = {mesh->faces[f]->vertices[0], mesh->faces[f]->vertices[1],
                                        mesh->faces[f]->vertices[2]};
            // Judged on the engine's own view vertices, which were just shown to match the
            // reference.
            if (Reference::visible(corners)) kept.push_back(mesh->faces[f]);
        }
        ASSERT_EQ(draw_count, static_cast<int32_t>(kept.size()));
        for (size_t f = 0; f < kept.size(); ++f) ASSERT_EQ(draw_list[f], kept[f]) << f;

        std::memset(back_buffer, 0, FRAME_BYTES);
        draw_faces();
        EXPECT_TRUE(edge_sets_empty());
        // The painter's order is the partition's (tested above); the reference draws in it.
        std::fill(expected.begin(), expected.end(), 0);
        // The marker goes in before the faces, so a face covering row 1, column 1 paints over it.
        expected[321] = 1;
        for (int f = 0; f < draw_count; ++f) {
            // draw_faces has sorted the list in place. The reference follows that order instead of
            // sorting for itself, because equal keys could otherwise come out differently and give
            // other pixels.
            const Face* face = draw_list[f];
            auto key = [](const Face* g) {
                return g->vertices[0]->z + g->vertices[1]->z + g->vertices[2]->z;
            };
            if (f > 0) {
                ASSERT_LE(key(face), key(draw_list[f - 1])) << "far to near";
            }
            Reference::draw(face, texels.data(), expected.data());
        }
        // Mismatches are counted and the first one is remembered, so a bad frame gives one message
        // with its column and row.
        int wrong = 0, first_wrong = -1;
        for (int i = 0; i < FRAME_BYTES; ++i)
            if (back_buffer[i] != expected[i])
                wrong += 1, first_wrong = first_wrong < 0 ? i : first_wrong;
        const auto drawn =
            std::count_if(expected.begin(), expected.end(), [](uint8_t b) { return b; });
        // The marker pixel alone counts as one, so the far case needs at least one pixel of the
        // object besides it. Without this check, two frames with nothing in them would agree and
        // pass.
        EXPECT_GT(drawn, c.tz > 1000 ? 1 : 2000) << "the case must show the object";
        EXPECT_EQ(wrong, 0) << "first at column " << first_wrong % 320 << ", row "
                            << first_wrong / 320;
    }
    // The texture is local to this test, so the mesh must let go of it.
    meshes[0]->texture = nullptr;
}

} // namespace

namespace {

// A frame nobody sees (a seek's run-up) leaves the edge sets as a drawn one does: the u and v
// the last face over each row wrote, which a later frame's stale read may take. Faces reach far
// off the screen on every side; some cross x = EDGE_EMPTY itself, where a row keeps values
// of the face before.
TEST(Rasterise, AnUnseenFrameLeavesTheEdgeSetsAsADrawnOne) {
    // This test does not use the Engine fixture, so it prepares the tables and the back buffer
    // itself.
    test::ensure_tables_and_back_buffer();
    // A fixed seed gives the same faces on each run, so a failing round can be repeated. The
    // unsigned arithmetic wraps by definition, and the low 8 bits are dropped before the range,
    // which includes both lo and hi, is applied.
    uint32_t seed = 12345;
    auto next = [&seed](int32_t lo, int32_t hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int faces = next(1, 400);
        std::vector<Vertex> vertices(3 * static_cast<size_t>(faces));
        std::vector<Face> records(static_cast<size_t>(faces));
        for (size_t i = 0; i < vertices.size(); ++i) {
            Vertex& v = vertices[i];
            // In rounds 3, 7, 11 and so on, each seventh vertex is put on the empty mark. As 7 is
            // not a multiple of 3, this falls on first, second and third corners in turn.
            v.x = round % 4 == 3 && i % 7 == 0 ? EDGE_EMPTY : next(-2600, 2600);
            v.y = next(-150, 350);
            v.z = next(-500, 5000);
            v.nx = next(-128, 127), v.ny = next(-128, 127), v.nz = next(-128, 127);
            v.u = static_cast<uint8_t>(next(0, 255)), v.v = static_cast<uint8_t>(next(0, 255));
        }
        for (size_t i = 0; i < records.size(); ++i) {
            for (int k = 0; k < 3; ++k)
                records[i].vertices[k] = &vertices[3 * i + static_cast<size_t>(k)];
            records[i].kind = next(0, 1) ? MESH_TEXTURED : MESH_ENVMAP;
        }
        // The same stale values in both runs.
        EdgeSet stale_a, stale_b;
        for (int row = 0; row < EDGE_ROWS; ++row) {
            stale_a.x[row] = stale_b.x[row] = EDGE_EMPTY;
            stale_a.u[row] = next(-100000, 100000), stale_a.v[row] = next(-100000, 100000);
            stale_b.u[row] = next(-100000, 100000), stale_b.v[row] = next(-100000, 100000);
        }
        EdgeSet after[2][2];
        for (int unseen = 0; unseen < 2; ++unseen) {
            // Both the sets and the draw list are filled again for each run, since drawing changes
            // the sets and sorts the list in place.
            edge_set_a = stale_a, edge_set_b = stale_b;
            draw_count = faces;
            for (int i = 0; i < faces; ++i) draw_list[i] = &records[static_cast<size_t>(i)];
            // The first run draws and the second does not. The flag is global, so it is cleared
            // straight after the call to keep later drawing visible.
            frame_unseen = unseen == 1;
            draw_faces();
            frame_unseen = false;
            after[unseen][0] = edge_set_a, after[unseen][1] = edge_set_b;
        }
        for (int set = 0; set < 2; ++set)
            for (int row = 0; row < EDGE_ROWS; ++row) {
                EXPECT_EQ(after[1][set].x[row], after[0][set].x[row]) << set << " " << row;
                EXPECT_EQ(after[1][set].u[row], after[0][set].u[row]) << set << " " << row;
                EXPECT_EQ(after[1][set].v[row], after[0][set].v[row]) << set << " " << row;
            }
    }
    // The draw list still points at records that went away with the last round; a count of 0 keeps
    // them from being read.
    draw_count = 0;
}

} // namespace
