// The growing tree and its scene: geometry and normals against a reference, the counters, the
// growth frames, the use table past 9000, out-of-memory lines, the scene's run and failures.
#include "engine3d/tree.h"

#include "assets/pcx.h"
#include "control/music_kit.h"
#include "control/music_position.h"
#include "effects/tables.h"
#include "engine3d/transform.h"
#include "music_fixtures.h"
#include "platform/machine/display.h"
#include "platform/machine/video.h"
#include "scenes/scenes.h"
#include "screen/screen.h"
#include "test_support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// --- a reference written from the rules, sharing nothing with the generator -----------------

using Point = std::array<int32_t, 3>;

struct ReferenceTree {
    std::vector<Point> points;             // root corners, then four tip corners per branch
    std::vector<std::array<int, 3>> faces; // local vertex indices
    std::vector<std::array<int32_t, 3>> normals;
    std::vector<int> uses;
    std::vector<int> depth; // of the branch a tip corner ends; -1 for the root corners
};

int32_t floor_div256(int64_t v) {
    return static_cast<int32_t>(std::floor(static_cast<double>(v) / 256.0));
}

int32_t table(const int32_t* t, int32_t angle) {
    return t[((angle % 256) + 256) % 256];
}

void reference_branches(ReferenceTree& tree, Point at, int depth, int turn, int tilt, int length,
                        std::array<int, 4> base, const int32_t turns[3]) {
    static const int tilts[3] = {33, -33, 33};
    static const int sx[4] = {-1, 1, 1, -1}, sz[4] = {-1, -1, 1, 1};
    static const int faces[8][3] = {{0, 3, 7}, {0, 7, 4}, {3, 2, 6}, {3, 6, 7},
                                    {4, 5, 1}, {4, 1, 0}, {1, 5, 6}, {1, 6, 2}};
    if (depth > 3) return;
    for (int k = 0; k < 3; ++k) {
        int t = turn + turns[k], u = tilt + tilts[k];
        Point tip{at[0] + floor_div256(int64_t{length} * table(cosine256, t)),
                  at[1] - floor_div256(int64_t{length} * table(sine256, t)),
                  at[2] + floor_div256(int64_t{length} * table(cosine256, u))};
        int h = 3 - depth;
        std::array<int, 8> slot{base[0], base[1], base[2], base[3]};
        for (int j = 0; j < 4; ++j) {
            slot[4 + j] = static_cast<int>(tree.points.size());
            tree.points.push_back({tip[0] + h * sx[j], tip[1] + h, tip[2] + h * sz[j]});
            tree.depth.push_back(depth);
        }
        for (auto& f : faces) tree.faces.push_back({slot[f[0]], slot[f[1]], slot[f[2]]});
        reference_branches(tree, tip, depth + 1, t, u, length * 7 / 10,
                           {slot[4], slot[5], slot[6], slot[7]}, turns);
    }
}

// Positions and faces with these turns; normals as the growing build (running halvings, faces
// in order) or as a rebuild (sums of the face normals over their use counts).
ReferenceTree reference_tree(const int32_t turns[3], bool growing) {
    ReferenceTree tree;
    for (Point p : {Point{-3, 50, -3}, Point{3, 50, -3}, Point{3, 50, 3}, Point{-3, 50, 3}})
        tree.points.push_back(p), tree.depth.push_back(-1);
    reference_branches(tree, {0, 50, 0}, 0, 65, 45, 50, {0, 1, 2, 3}, turns);
    tree.normals.assign(tree.points.size(), {0, 0, 0});
    tree.uses.assign(tree.points.size(), 0);
    for (auto& f : tree.faces) {
        const Point &a = tree.points[f[0]], &b = tree.points[f[1]], &c = tree.points[f[2]];
        int64_t e1[3], e2[3];
        for (int i = 0; i < 3; ++i) e1[i] = a[i] - b[i], e2[i] = a[i] - c[i];
        double n[3] = {static_cast<double>(e1[1] * e2[2] - e1[2] * e2[1]),
                       static_cast<double>(e1[2] * e2[0] - e1[0] * e2[2]),
                       static_cast<double>(e1[0] * e2[1] - e1[1] * e2[0])};
        double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double& v : n)
            if (v != 0) v = v / length * 128.0;
        for (int corner : f) {
            for (int i = 0; i < 3; ++i) {
                int32_t& v = tree.normals[corner][i];
                v = static_cast<int32_t>(std::trunc(v + n[i]));
                if (growing) v /= 2;
            }
            tree.uses[corner] += 1;
        }
    }
    if (!growing)
        for (size_t i = 0; i < tree.points.size(); ++i)
            for (int32_t& v : tree.normals[i]) v /= tree.uses[i];
    return tree;
}

// --- the world the generator needs: meshes 0..3, a background, music with quick rows ---------

Mesh texture_mesh{}, ground_mesh{};
std::vector<uint8_t> texels(65536), background(65536);
Picture texture_picture{5, 256, 256, nullptr, texels.data()};
Picture background_picture{5, 320, 200, nullptr, background.data()};

// A module of one-tick rows at tempo 255: a wait for a multiple of 16 takes about 11 frames.
std::string quick_module() {
    static std::string path = [] {
        std::string p = test::temp_dir("tree-music") + "/quick.s3m";
        fixture::write_file(p, fixture::bytes(fixture::song(2, {0, 1}, 1, 255)));
        return p;
    }();
    return path;
}

// Saves the mesh tables and counters, the vertex tables and the picture slot, and puts them
// back, so that other tests in the same process find their objects as they left them.
struct SavedWorld {
    std::array<int32_t, 3> counters{mesh_count, total_vertices, total_faces};
    std::array<Mesh*, MAX_MESHES> slots{};
    std::vector<Vertex> model{model_vertices, model_vertices + MAX_VERTICES};
    std::vector<Vertex> view{view_vertices, view_vertices + MAX_VERTICES};
    Picture* effect = effect_picture;
    SavedWorld() { std::copy(meshes, meshes + MAX_MESHES, slots.begin()); }
    ~SavedWorld() {
        std::copy(slots.begin(), slots.end(), meshes);
        mesh_count = counters[0], total_vertices = counters[1], total_faces = counters[2];
        std::copy(model.begin(), model.end(), model_vertices);
        std::copy(view.begin(), view.end(), view_vertices);
        effect_picture = effect;
    }
};

class Tree : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_tables_and_back_buffer();
        test::reset_machine();
        world = std::make_unique<SavedWorld>();
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 7 >> 8);
        for (size_t i = 0; i < background.size(); ++i)
            background[i] = static_cast<uint8_t>(i / 320);
        texture_mesh.texture = &texture_picture;
        effect_picture = &background_picture;
        int device = 0;
        ASSERT_EQ(kit_set_defaults(), KIT_OK);
        ASSERT_EQ(kit_detect_device(&device), KIT_OK);
        ASSERT_EQ(kit_init(), KIT_OK);
        play(quick_module(), 0);
    }
    void TearDown() override {
        stop();
        kit_close();
        world.reset();
    }
    void play(const std::string& path, uint32_t position) {
        stop();
        ASSERT_EQ(kit_load_module(path.c_str(), &module), KIT_OK);
        ASSERT_EQ(kit_play_module_from(module, position), KIT_OK);
        poll_music();
    }
    void stop() {
        if (!module) return;
        kit_stop_module(module);
        kit_free_module(module);
        module = nullptr;
    }

    // Four start-up meshes whose vertices end at `base` (the ground has none), then the tree.
    Mesh* grow_tree_at(int32_t base, int32_t phase = 0) {
        meshes[0] = &texture_mesh;
        meshes[1] = meshes[2] = &texture_mesh;
        ground_mesh = Mesh{};
        ground_mesh.kind = MESH_TEXTURED;
        ground_mesh.first_vertex = ground_mesh.end_vertex = base;
        meshes[3] = &ground_mesh;
        mesh_count = 4;
        total_vertices = base;
        total_faces = 100;
        branch_turn[0] = 35, branch_turn[1] = -2, branch_turn[2] = -35;
        tree_face_count = 0;
        growth_phase = phase;
        create_tree();
        return meshes[4];
    }

    // Every position, and the normals of the corners at `normals_from_depth` or deeper.
    void expect_matches(const ReferenceTree& ref, int32_t base, const char* what,
                        int normals_from_depth = -1) {
        ASSERT_EQ(ref.points.size(), static_cast<size_t>(TREE_VERTICES));
        int wrong_points = 0, wrong_normals = 0;
        for (size_t i = 0; i < ref.points.size(); ++i) {
            const Vertex& v = model_vertices[base + i];
            wrong_points += Point{v.x, v.y, v.z} != ref.points[i];
            if (ref.depth[i] >= normals_from_depth)
                wrong_normals += std::array<int32_t, 3>{v.nx, v.ny, v.nz} != ref.normals[i];
        }
        EXPECT_EQ(wrong_points, 0) << what;
        EXPECT_EQ(wrong_normals, 0) << what;
    }

    Module* module = nullptr;
    std::unique_ptr<SavedWorld> world;
};

TEST_F(Tree, GrowsTheWholeTreeAndEveryRebuildKeepsItsIndicesAndFaces) {
    const int32_t base = 700;
    Mesh* tree = grow_tree_at(base);
    ASSERT_EQ(mesh_count, 5);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->kind, MESH_ENVMAP);
    EXPECT_EQ(tree->first_vertex, base);
    EXPECT_EQ(tree->end_vertex, base + 484);
    EXPECT_EQ(tree->face_count, 960);
    EXPECT_EQ(total_vertices, base + 484);
    EXPECT_EQ(total_faces, 100 + 960);

    // The first branch with the initial angles: t = 100, u = 78, tip point (-39, 19, -17).
    const Point tip_square[4] = {{-42, 22, -20}, {-36, 22, -20}, {-36, 22, -14}, {-42, 22, -14}};
    for (int j = 0; j < 4; ++j) {
        const Vertex& v = model_vertices[base + 4 + j];
        EXPECT_EQ((Point{v.x, v.y, v.z}), tip_square[j]) << "tip corner " << j;
    }
    const int32_t grown_turns[3] = {35, -2, -35};
    // While growing, a face takes its normal from the view vertices, and the growth frames have
    // already projected the corners shown so far; only the point tips, whose faces all come
    // after the last growth frame before them, carry the pure running halvings.
    expect_matches(reference_tree(grown_turns, true), base, "growing build", 3);
    for (int i = 0; i < 960; ++i) ASSERT_EQ(tree->faces[i]->kind, MESH_ENVMAP);

    std::vector<Face> faces_before;
    for (int i = 0; i < 960; ++i) faces_before.push_back(*tree->faces[i]);
    build_tree(0, false);
    EXPECT_EQ(branch_turn[0], 17);
    EXPECT_EQ(branch_turn[1], 5);
    EXPECT_EQ(branch_turn[2], -17);
    const int32_t still_turns[3] = {17, 5, -17};
    expect_matches(reference_tree(still_turns, false), base, "rebuild, sway 0");

    for (int32_t sway : {2, 37, 200, 513, -90}) {
        build_tree(sway, false);
        const double s = sway, pi = 3.141592653589793;
        const int32_t turns[3] = {static_cast<int32_t>(17 + 12 * std::sin(2 * s * pi / 128)),
                                  static_cast<int32_t>(17 - 12 * std::cos(2.3 * s * pi / 128)),
                                  static_cast<int32_t>(-(17 + 12 * std::sin(1.6 * s * pi / 128)))};
        for (int k = 0; k < 3; ++k) EXPECT_EQ(branch_turn[k], turns[k]) << "sway " << sway;
        expect_matches(reference_tree(turns, false), base, "rebuild with sway");
        EXPECT_EQ(total_vertices, base + 484) << "sway " << sway;
        EXPECT_EQ(total_faces, 100 + 960) << "sway " << sway;
        EXPECT_EQ(tree->end_vertex, base + 484);
        EXPECT_EQ(tree->face_count, 960);
    }
    for (int i = 0; i < 960; ++i)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(tree->faces[i]->vertices[k], faces_before[i].vertices[k]) << "face " << i;

    // The last branch ends in a point: faces 1, 3, 4 and 6 are degenerate, yet they count as
    // uses of their corners (tip corners 0..3 are in 3, 2, 4 and 3 faces).
    const int32_t last_tip = base + 480;
    const int expected_uses[4] = {3, 2, 4, 3};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(vertex_face_uses[last_tip + j], expected_uses[j]);

    // Below the deepest level nothing is emitted.
    const int32_t no_base[4] = {base, base + 1, base + 2, base + 3};
    grow_branch(0, 0, 0, 4, 0, 0, 50, no_base, false);
    EXPECT_EQ(total_vertices, base + 484);
    EXPECT_EQ(tree_face_count, 960);
}

// What each growth frame shows: its camera phase and how much of the tree is built.
struct GrowthLog : platform::DisplaySink {
    struct Frame {
        int32_t phase, faces;
        uint32_t row_before; // the row the show had polled when the frame was drawn
    };
    std::vector<Frame> frames;
    void frame_copied(uint64_t) override {
        frames.push_back({growth_phase, tree_face_count, music_row});
    }
};

TEST_F(Tree, GrowthFramesStepTheCameraAndHoldEachUpperBranchUntilARowOf16) {
    auto log = std::make_shared<GrowthLog>();
    platform::display_add_sink(log);
    grow_tree_at(40, 200);
    EXPECT_EQ(music_row % 16, 0u);

    // The twelve branches of depths 0 and 1 are shown as they come, depth first (a depth-1
    // subtree holds 12 more branches, a depth-0 one 40); the phase steps by one per frame and by
    // five per branch built, and becomes 0 (not its remainder) whenever it passes 255.
    ASSERT_FALSE(log->frames.empty());
    std::vector<int32_t> shown;
    int32_t phase = 200, faces = 0;
    int wrong = 0;
    for (const auto& f : log->frames) {
        if (f.faces != faces) {
            if (!shown.empty()) phase += 5 * (f.faces - faces) / 8; // no wrap in between
            shown.push_back(f.faces);
            faces = f.faces;
        }
        phase += 1;
        if (phase > 255) phase = 0;
        wrong += f.phase != phase;
        // The first frame of a branch may come on any row; every later one was drawn because
        // the row polled after the one before was not yet a multiple of 16.
        if (&f != &log->frames.front() && (&f)[-1].faces == f.faces)
            wrong += f.row_before % 16 == 0;
    }
    EXPECT_EQ(wrong, 0);
    std::vector<int32_t> expected;
    for (int top = 0; top < 3; ++top)
        for (int32_t at : {8, 16, 120, 224}) expected.push_back(320 * top + at);
    EXPECT_EQ(shown, expected);
}

TEST_F(Tree, ATreePastTheFirst9000VerticesStillAveragesItsNormals) {
    const int32_t base = 9300; // the tree's vertices end at 9,784
    grow_tree_at(base);
    build_tree(0, false);
    const int32_t still_turns[3] = {17, 5, -17};
    expect_matches(reference_tree(still_turns, false), base, "rebuild at 9300");
}

TEST_F(Tree, OutOfRoomEndsWithTheLineAndItsIndex) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The lines go to standard output; the death test reads standard error.
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            grow_tree_at(9600);
        },
        ::testing::ExitedWithCode(1), "Out of memory allocating vertex 10000\n");
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            grow_tree_at(10);
            create_tree(); // a sixth mesh
        },
        ::testing::ExitedWithCode(1), "Out of memory allocating object 5\n");
}

// What the viewer sees of the scene: every frame's position and palette, and each white flash.
// Each frame's camera too: the view it was drawn with, the growth phase, and how far the tree
// was built (-1 before it exists).
struct SceneLog : platform::DisplaySink {
    struct Shown {
        uint32_t position, row;
        std::vector<uint8_t> dac;
        std::array<int32_t, 9> matrix;
        int32_t tz, phase, tree_faces;
    };
    std::vector<Shown> frames;
    std::vector<uint32_t> flash_positions;
    bool white = false;
    void frame_copied(uint64_t) override {
        Shown shown{music_position, music_row,    std::vector<uint8_t>(dac, dac + 768),       {},
                    translation[2], growth_phase, mesh_count > 4 ? meshes[4]->face_count : -1};
        std::copy(rotation_matrix, rotation_matrix + 9, shown.matrix.begin());
        frames.push_back(std::move(shown));
    }
    void dac_changed() override {
        bool now = std::all_of(dac, dac + 768, [](uint8_t c) { return c == 63; });
        if (now && !white) flash_positions.push_back(music_position);
        white = now;
    }
};

TEST_F(Tree, SceneFadesInFlashesAtFourAndEightAndGoesBlackDuringTwelve) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(ZELKMIRL_DATA_DIR);
    Picture* texture = load_picture_row(TREE_TEXTURE);
    ASSERT_NE(texture, nullptr);
    // The show's ground in slot 3, the second module from its start.
    meshes[0] = meshes[1] = meshes[2] = &texture_mesh;
    mesh_count = 3, total_vertices = 0, total_faces = 0;
    load_mesh("maasto.asc", MESH_TEXTURED, ASC_MAASTO.start);
    branch_turn[0] = 35, branch_turn[1] = -2, branch_turn[2] = -35;
    tree_face_count = 0;
    set_display_mode(0x13);
    play(std::string(ZELKMIRL_DATA_DIR) + "/mirl-vut.s3m", 0);
    auto log = std::make_shared<SceneLog>();
    platform::display_add_sink(log);
    run_tree_scene();
    std::filesystem::current_path(before);

    EXPECT_EQ(music_position, 13u);
    ASSERT_FALSE(log->frames.empty());
    EXPECT_EQ(log->frames.back().position, 12u) << "no frame is drawn at position 13";
    EXPECT_EQ(log->flash_positions, (std::vector<uint32_t>{4, 8}));
    EXPECT_EQ(mesh_count, 5);

    const std::vector<uint8_t> full(texture->palette->rgb, texture->palette->rgb + 768);
    int below_target = 0, wrong_full = 0;
    size_t first_of_12 = 0;
    for (size_t i = 0; i < log->frames.size(); ++i) {
        const auto& f = log->frames[i];
        if (f.position < 4) {
            for (int c = 0; c < 768; ++c) below_target += f.dac[c] > full[c];
        } else if (f.position < 12) {
            wrong_full += f.dac != full;
        } else if (first_of_12 == 0) {
            first_of_12 = i;
        }
    }
    EXPECT_EQ(below_target, 0) << "the fade-in never passes the palette";
    EXPECT_EQ(wrong_full, 0) << "the full palette from the flash at 4 to position 12";
    EXPECT_TRUE(std::all_of(log->frames[0].dac.begin(), log->frames[0].dac.end(), [](uint8_t c) {
        return c == 0;
    })) << "the first frame is black (the first raise comes on the third)";
    // The camera of every frame: the scene's frame count g (1 on the first frame, on through
    // phase 2), the growth phase while the tree grows; from position 12 tz only moves away.
    auto view_of = [](int32_t rx, int32_t ry) {
        const double ca = cosine_float[rx], sa = sine_float[rx];
        const double cb = cosine_float[ry], sb = sine_float[ry];
        return std::array<int32_t, 9>{
            static_cast<int32_t>(256 * cb),        0,
            static_cast<int32_t>(-256 * sb),       static_cast<int32_t>(256 * (sa * sb)),
            static_cast<int32_t>(256 * ca),        static_cast<int32_t>(256 * sa * cb),
            static_cast<int32_t>(256 * (ca * sb)), static_cast<int32_t>(256 * (-sa)),
            static_cast<int32_t>(256 * ca * cb)};
    };
    auto sin256 = [](int32_t a) {
        return static_cast<int32_t>(std::sin(a % 256 * 3.141592653589793 * 0.0078125) * 256.0);
    };
    auto cos256 = [](int32_t a) {
        return static_cast<int32_t>(std::cos(a % 256 * 3.141592653589793 * 0.0078125) * 256.0);
    };
    int32_t g = 0, phase = -1, built = 0, tz = 0;
    int wrong_view = 0, wrong_depth = 0, growth_frames = 0, pulled_away = 0;
    for (const auto& f : log->frames) {
        int32_t step;
        if (f.tree_faces >= 0 && f.tree_faces < 960) { // a growth frame
            if (phase < 0)
                phase = g % 256;
            else
                phase += 5 * (f.tree_faces - built) / 8; // per branch built since, no wrap
            built = f.tree_faces;
            phase = phase + 1 > 255 ? 0 : phase + 1;
            step = phase;
            ++growth_frames;
            wrong_depth += f.phase != phase;
        } else {
            step = ++g;
        }
        const int32_t rx = (cos256(step) >> 3) + 315, ry = (sin256(step) >> 1) + 180;
        wrong_view += f.matrix != view_of(rx, ry);
        const bool away = f.tree_faces == 960 && f.position >= 12;
        tz = away ? tz + 40 : (sin256(3 * step) >> 1) + 128;
        pulled_away += away;
        wrong_depth += f.tz != tz;
    }
    EXPECT_GT(growth_frames, 0);
    EXPECT_GE(pulled_away, 32);
    EXPECT_EQ(wrong_view, 0) << "rx, ry of the frame count or growth phase";
    EXPECT_EQ(wrong_depth, 0) << "tz, and the growth phase";

    // Every component falls by 2 per frame of position 12 (1 becomes 0): black after 32.
    ASSERT_GT(first_of_12, 0u);
    ASSERT_GE(log->frames.size(), first_of_12 + 32);
    for (int k : {0, 1, 10, 31}) {
        const auto& dac_k = log->frames[first_of_12 + k].dac;
        int wrong = 0;
        for (int c = 0; c < 768; ++c) wrong += dac_k[c] != std::max(0, full[c] - 2 * (k + 1));
        EXPECT_EQ(wrong, 0) << "frame " << k << " of position 12";
    }
}

// --- the content -----------------------------------------------------------------------------

// The tree samples TREE_TEXTURE at (nx + 128, ny + 128) of normals about 128 long, the ground at
// its stored (u, v): those must stay in the corner outside that circle, where the ground is.
TEST(TreeContent, TheGroundReadsItsCornerOfTheTextureAndTheTreeTheBark) {
    const std::string data = test::read_file(std::string(ZELKMIRL_DATA_DIR) + "/" + DATA_FILE_NAME);
    auto field = [&](size_t at) {
        return static_cast<int16_t>(static_cast<uint8_t>(data[at]) |
                                    static_cast<uint8_t>(data[at + 1]) << 8);
    };
    int vertices = 0, corner = 0;
    for (size_t at = ASC_MAASTO.start + 2;; at += 10, ++vertices) {
        bool end = false;
        for (int f = 0; f < 5; ++f) end = end || field(at + 2 * f) == OBJECT_VERTEX_END;
        if (end) break;
        const int u = field(at + 6) & 255, v = field(at + 8) & 255;
        corner += u <= 36 && v <= 36 && std::hypot(u - 127.5, v - 127.5) > 129;
    }
    EXPECT_GT(vertices, 0);
    EXPECT_EQ(corner, vertices) << "every ground vertex in the ground corner";

    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(ZELKMIRL_DATA_DIR);
    Picture* texture = load_picture_row(TREE_TEXTURE);
    std::filesystem::current_path(before);
    ASSERT_NE(texture, nullptr);
    int wrong = 0;
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) {
            const uint8_t t = texture->pixels[v * 256 + u];
            if (u <= 36 && v <= 36) wrong += t < 80 || t > 127;                       // grass
            if (std::hypot(u - 127.5, v - 127.5) <= 128) wrong += t < 128 || t > 223; // bark
        }
    EXPECT_EQ(wrong, 0);
}

// --- the scene ------------------------------------------------------------------------------

// A copy of the built data file with one byte changed, in a folder of its own.
std::string data_with(const char* name, int32_t at, uint8_t value) {
    std::string dir = test::temp_dir(name);
    std::string bytes = test::read_file(std::string(ZELKMIRL_DATA_DIR) + "/" + DATA_FILE_NAME);
    if (at >= 0) {
        bytes[static_cast<size_t>(at)] = static_cast<char>(value);
        std::ofstream(dir + "/" + DATA_FILE_NAME, std::ios::binary) << bytes;
    }
    return dir;
}

TEST(TreeSceneDeathTest, APictureThatCannotBeShownEndsTheShowWithStatus1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::string dir;
        const char* message; // on either stream
    };
    const Case cases[] = {
        {data_with("tree-no-data", -1, 0), "Cannot open input file zelkmirl.dat"},
        {data_with("tree-texture-not-pcx", TREE_TEXTURE.start, 0), "Not a PCX file!"},
        {data_with("tree-picture-not-pcx", TREE_PIC.start, 0), "Not a PCX file!"},
        {data_with("tree-texture-no-palette", TREE_TEXTURE.start + 1, 4),
         "TREE_TEXTURE has no palette"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(
            {
                ::dup2(2, 1);
                test::reset_machine();
                std::filesystem::current_path(c.dir);
                for (int i = 0; i < 4; ++i) meshes[i] = &texture_mesh;
                mesh_count = 4;
                run_tree_scene();
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), c.message)
            << c.dir;
}

TEST(TreeScene, GrowsOnRowsOf16AndEndsAtPosition13WhereTheSlideshowStarts) {
    std::string trace = test::temp_dir("tree-trace") + "/trace.txt";
    // Up to the scene after the slideshow that follows: the rest of the show is the whole_show
    // fixture's.
    auto r =
        test::run_program({"--headless", "--scene", "tree", "--until", "disc", "--trace", trace});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<test::TraceLine> lines = test::read_trace(trace);
    auto find = [&](const std::string& event, const std::string& name) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].event == event && lines[i].name == name) return i;
        return lines.size();
    };
    const size_t start = find("scene_start", "tree"), end = find("scene_end", "tree");
    ASSERT_LT(end, lines.size());
    ASSERT_LT(start, end);
    // Each of the twelve upper branches is held until a row that is a multiple of 16, from
    // position 4 on.
    int held = 0;
    for (size_t i = start; i < end; ++i) {
        if (lines[i].event != "growth") continue;
        ++held;
        EXPECT_EQ(lines[i].row % 16, 0u) << "growth wait " << held;
        EXPECT_GE(lines[i].position, 4u) << "growth wait " << held;
    }
    EXPECT_EQ(held, 12);
    EXPECT_EQ(lines[end].position, 13u);
    ASSERT_LT(end + 1, lines.size());
    EXPECT_EQ(lines[end + 1].event, "scene_start");
    EXPECT_EQ(lines[end + 1].name, "slideshow");
    EXPECT_EQ(lines[end + 1].position, 13u);
    EXPECT_EQ(lines[end + 1].frames, lines[end].frames);
}

} // namespace
