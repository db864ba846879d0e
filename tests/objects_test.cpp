// The 3D objects scene: its schedule in the trace, the fade-in, the objects per position, and a
// departing object whose successor never comes.
#include "assets/pcx.h"
#include "control/music_kit.h"
#include "control/music_position.h"
#include "effects/tables.h"
#include "effects/tunnel.h"
#include "engine3d/mesh.h"
#include "engine3d/rasterise.h"
#include "music_fixtures.h"
#include "object_fixtures.h"
#include "platform/machine/display.h"
#include "platform/machine/video.h"
#include "scenes/scenes.h"
#include "screen/screen.h"
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace fixture;

TEST(ObjectsScene, TraceShowsTheScheduleFromPosition10To24) {
    const std::string trace = test::temp_dir("objects-trace") + "/trace.txt";
    // Up to the next scene: the rest of the show is the whole_show fixture's.
    auto r = test::run_program(
        {"--headless", "--scene", "objects", "--until", "tree", "--trace", trace});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    struct Seen {
        std::string event, name;
        uint32_t position;
    };
    std::vector<Seen> seen;
    bool first_order = true;
    for (const auto& t : test::read_trace(trace)) {
        if (t.event == "order" && first_order) {
            EXPECT_EQ(t.position, 10u) << "the scene starts where the opening ends";
            first_order = false;
        }
        if (t.event == "object" || t.event == "scene_end")
            seen.push_back({t.event, t.name, t.position});
    }
    ASSERT_GE(seen.size(), 4u);
    const Seen expected[] = {{"object", "duck01.asc", 12},
                             {"object", "donut.asc", 15},
                             {"object", "mirl.asc", 18},
                             {"scene_end", "objects", 24}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(seen[i].event, expected[i].event) << i;
        EXPECT_EQ(seen[i].name, expected[i].name) << i;
        EXPECT_EQ(seen[i].position, expected[i].position) << seen[i].name;
    }
}

// Three fixture tori as meshes 0..2 and a texture with a palette of ramps in mesh 0.
struct SceneFixture {
    std::vector<uint8_t> texels = std::vector<uint8_t>(65536);
    Palette palette{};
    Picture texture{5, 256, 256, &palette, nullptr};

    SceneFixture() {
        test::reset_machine();
        test::ensure_tables_and_back_buffer();
        for (Mesh*& mesh : meshes) mesh = nullptr;
        mesh_count = total_vertices = total_faces = 0;
        draw_count = 0;
        std::memset(edge_set_a.x, 248, sizeof edge_set_a.x);
        std::memset(edge_set_b.x, 248, sizeof edge_set_b.x);
        ObjectFile file({torus_object(16, 12, 60, 25), torus_object(12, 8, 50, 20),
                         torus_object(20, 10, 70, 20)});
        InFolder cwd(file.dir);
        for (int m = 0; m < 3; ++m) load_mesh("fixture.asc", MESH_ENVMAP, file.offsets[m]);
        for (int i = 0; i < 65536; ++i) texels[i] = static_cast<uint8_t>((i >> 8) ^ (i & 255));
        for (int i = 0; i < 768; ++i) palette.rgb[i] = static_cast<uint8_t>((i / 3) % 64);
        texture.pixels = texels.data();
        meshes[0]->texture = &texture;
    }
    ~SceneFixture() { meshes[0]->texture = nullptr; }
};

// Which mesh the draw list's faces come from (-1: none), per frame; every DAC upload.
struct SceneLog : platform::DisplaySink {
    struct Frame {
        uint32_t position, row;
        int mesh;
    };
    std::vector<Frame> frames;
    std::vector<std::vector<uint8_t>> uploads;
    std::vector<size_t> uploads_before; // per frame: uploads made before it
    std::vector<uint8_t> first_frame;

    void frame_copied(uint64_t) override {
        int mesh = -1;
        if (draw_count > 0)
            for (int m = 0; m < 3; ++m)
                for (int f = 0; f < meshes[m]->face_count; ++f)
                    if (meshes[m]->faces[f] == draw_list[0]) mesh = m;
        frames.push_back({music_position, music_row, mesh});
        uploads_before.push_back(uploads.size());
        if (first_frame.empty()) first_frame.assign(video_memory, video_memory + VIDEO_BYTES);
    }
    void dac_changed() override { uploads.emplace_back(dac, dac + 768); }
};

TEST(ObjectsScene, FadesInOverTheTunnelThenEachObjectInItsPositions) {
    SceneFixture scene;
    InFolder data(ZELKMIRL_DATA_DIR); // the tunnel's picture
    Module* module = nullptr;
    int device = 0;
    ASSERT_EQ(kit_set_defaults(), KIT_OK);
    ASSERT_EQ(kit_detect_device(&device), KIT_OK);
    ASSERT_EQ(kit_init(), KIT_OK);
    ASSERT_EQ(kit_load_module("mirl-kob.s3m", &module), KIT_OK);
    set_display_mode(0x13);
    ASSERT_EQ(kit_play_module_from(module, 10), KIT_OK);
    auto log = std::make_shared<SceneLog>();
    platform::display_add_sink(log);
    run_objects_scene();
    const uint32_t end = music_position;
    kit_stop_module(module);
    kit_free_module(module);
    kit_close();

    const uint32_t s = 10;
    EXPECT_EQ(end, s + 14);
    // The first frame: the tunnel at (160, 100), phase 960, and the marker pixel.
    std::vector<uint8_t> expected(FRAME_BYTES);
    draw_mirrored_tunnel(160, 100, effect_picture->pixels, expected.data(), 960, depth_map,
                         angle_map);
    expected[321] = 1;
    ASSERT_FALSE(log->frames.empty());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), log->first_frame.begin()));

    // The fade-in: frame k shows every component raised k times, none past the scene palette;
    // frame 56 snaps to the full palette.
    for (size_t k = 1; k <= 56; ++k) {
        const std::vector<uint8_t>& shown = log->uploads[log->uploads_before[k - 1] - 1];
        for (int i = 0; i < 768; ++i) {
            const int want = k == 56 ? scene.palette.rgb[i]
                                     : std::min<int>(static_cast<int>(k), scene.palette.rgb[i]);
            ASSERT_EQ(shown[i], want) << "frame " << k << " byte " << i;
        }
    }

    // Which object is drawn where: none before S + 2; each in its own positions.
    const uint32_t first_allowed[3] = {s + 2, s + 5, s + 8},
                   last_allowed[3] = {s + 5, s + 8, s + 14};
    int frames_of[3] = {};
    for (const auto& f : log->frames) {
        if (f.mesh < 0) continue;
        frames_of[f.mesh] += 1;
        ASSERT_GE(f.position, first_allowed[f.mesh]) << "mesh " << f.mesh;
        ASSERT_LE(f.position, last_allowed[f.mesh]) << "mesh " << f.mesh;
    }
    for (int m = 0; m < 3; ++m) EXPECT_GT(frames_of[m], 500) << "mesh " << m;

    // The fade to black starts from the palette whitened once per frame of S + 13 rows 21..63.
    int whitened = 0;
    for (const auto& f : log->frames) whitened += f.position == s + 13 && f.row > 20;
    const std::vector<uint8_t>& first_fade = log->uploads[log->uploads.size() - 64];
    int best = 1 << 30;
    for (int w = whitened - 1; w <= whitened + 1; ++w) {
        int off = 0;
        for (int i = 0; i < 768; ++i) {
            const int c = std::min(scene.palette.rgb[i] + w, 63);
            off += first_fade[i] != (c > 0 ? c - 1 : 0);
        }
        best = std::min(best, off);
    }
    EXPECT_EQ(best, 0) << "whitened about " << whitened << " times";
}

// A module whose position 3 never gives way to position 5: after 4 it jumps back to 3.
std::string looping_module() {
    // Slow enough that the two passes which end a hopeless wait outlast the watch.
    s3m::Song song = fixture::song(5, {0, 1, 2, 3, 4}, 6);
    fixture::effect(song, 4, 63, 'B', 3);
    const std::string path = test::temp_dir("objects-loop") + "/loop.s3m";
    fixture::write_file(path, fixture::bytes(song));
    return path;
}

// Watches the departing duck: it must park below -300 and never come back round.
struct DepartureWatch : platform::DisplaySink {
    int frames_gone = 0;
    void frame_copied(uint64_t) override {
        const Mesh* duck = meshes[0];
        int32_t nearest = INT32_MAX, farthest = INT32_MIN;
        for (int i = duck->first_vertex; i < duck->end_vertex; ++i) {
            nearest = std::min(nearest, view_vertices[i].z);
            farthest = std::max(farthest, view_vertices[i].z);
        }
        if (frames_gone > 0 && farthest > -300) std::_Exit(2); // came back round
        if (farthest < -300) frames_gone += 1;
        if (frames_gone == 1500) std::_Exit(nearest < -2000000000 ? 3 : 0);
    }
};

TEST(ObjectsScene, DepartingObjectParksWhenTheSwitchNeverComes) {
    const std::string module_path = looping_module();
    EXPECT_EXIT(
        {
            SceneFixture scene;
            InFolder data(ZELKMIRL_DATA_DIR);
            Module* module = nullptr;
            int device = 0;
            kit_set_defaults();
            kit_detect_device(&device);
            kit_init();
            if (kit_load_module(module_path.c_str(), &module) != KIT_OK) std::_Exit(4);
            set_display_mode(0x13);
            kit_play_module(module);
            platform::display_add_sink(std::make_shared<DepartureWatch>());
            run_objects_scene();
            std::_Exit(5); // the scene cannot end without the logo
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ObjectsScene, TextureWithoutPaletteEndsTheShow) {
    EXPECT_EXIT(
        {
            SceneFixture scene;
            scene.texture.palette = nullptr; // as a PCX of version 4 or lower loads
            run_objects_scene();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "MESH_TEXTURE has no palette");
}

} // namespace
