// The tree: one rebuild, and one swaying frame (rebuild, ground and tree, draw, copy).
#include "bench_support.h"

#include "assets/pcx.h"
#include "control/music_kit.h"
#include "control/music_position.h"
#include "effects/tables.h"
#include "engine3d/mesh.h"
#include "engine3d/rasterise.h"
#include "engine3d/transform.h"
#include "engine3d/tree.h"
#include "platform/machine/clock.h"
#include "screen/screen.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Times the tree's rebuild alone and within a complete swaying frame. Both benchmarks first call
// grow_once, which on its first call loads the meshes, plays a module on the virtual clock while
// the tree grows, and then turns frame waits off. The arrays live at file level because mesh 0 and
// effect_picture keep pointing at them after the set-up. They must be defined before the two
// pictures, which take their data pointers when they are initialised.
std::vector<uint8_t> texels(65536), background(65536);
Picture texture{5, 256, 256, nullptr, texels.data()};
Picture backdrop{5, 320, 200, nullptr, background.data()};

// The show's meshes from the built data file, then the tree grown to the second module's rows.
bool grow_once() {
    static bool grown = [] {
        platform::clock_start(platform::ClockKind::virtual_time);
        platform::clock_set_frame_rate(platform::VGA_REFRESH_HZ); // growth paced by the music
        if (!angle_map) angle_map = static_cast<uint8_t*>(std::calloc(ANGLE_MAP_BYTES, 1));
        if (!depth_map) depth_map = static_cast<uint8_t*>(std::calloc(DEPTH_MAP_BYTES, 1));
        if (!back_buffer) back_buffer = static_cast<uint8_t*>(std::calloc(BACK_BUFFER_BYTES, 1));
        build_tables();
        std::memset(edge_set_a.x, 248, sizeof edge_set_a.x); // every x entry EDGE_EMPTY
        std::memset(edge_set_b.x, 248, sizeof edge_set_b.x);
        const std::filesystem::path before = std::filesystem::current_path();
        // The mesh and module names below are relative, so the data folder stays current until the
        // module has been freed.
        std::filesystem::current_path(ZELKMIRL_DATA_DIR);
        // Another benchmark may have loaded the first objects already.
        const struct {
            const char* label;
            uint8_t kind;
            int32_t offset;
        } objects[4] = {{"duck01.asc", MESH_ENVMAP, ASC_DUCK01.start},
                        {"donut.asc", MESH_ENVMAP, ASC_DONUT.start},
                        {"mirl.asc", MESH_ENVMAP, ASC_MIRL.start},
                        {"maasto.asc", MESH_TEXTURED, ASC_MAASTO.start}};
        // Starting at mesh_count keeps the slots fixed: if the duck is already loaded, the loop
        // adds only objects 1 to 3. The sway frame relies on this, as it draws meshes 3 and 4 by
        // number.
        for (int i = mesh_count; i < 4; ++i)
            load_mesh(objects[i].label, objects[i].kind, objects[i].offset);
        // The texel value rises by one about every 37 texels and wraps at 256: index 1000 gives
        // 7000 >> 8 = 27.
        for (int i = 0; i < 65536; ++i) texels[i] = static_cast<uint8_t>(i * 7 >> 8);
        for (int i = 0; i < 65536; ++i) background[i] = static_cast<uint8_t>(i / 320);
        meshes[0]->texture = &texture;
        effect_picture = &backdrop;

        Module* module = nullptr;
        int device = 0;
        kit_set_defaults();
        kit_detect_device(&device);
        kit_init();
        kit_load_module("mirl-vut.s3m", &module);
        // The module has to be playing before create_tree, whose growth follows the music, and it
        // is stopped and freed only once the tree is complete.
        kit_play_module_from(module, 4);
        poll_music();
        create_tree();
        kit_stop_module(module);
        kit_free_module(module);
        kit_close();
        std::filesystem::current_path(before);
        platform::clock_set_frame_rate(0); // from now on the display copy never waits
        return true;
    }();
    return grown;
}

} // namespace

static void BM_TreeRebuild(benchmark::State& state) {
    grow_once();
    int32_t g = 0;
    for (auto _ : state) {
        build_tree(2 * ++g, false);
        benchmark::ClobberMemory();
    }
    bench::report_frames(state);
}
BENCHMARK(BM_TreeRebuild);

static void BM_TreeSwayFrame(benchmark::State& state) {
    grow_once();
    int32_t g = 0;
    for (auto _ : state) {
        build_tree(2 * ++g, false);
        // Reset once per frame and not between the two meshes, so that draw_faces handles the
        // faces of both together.
        draw_count = 0;
        copy_frame(back_buffer, backdrop.pixels);
        // The mask keeps the table index within 0 to 255, so these two angles repeat every 256
        // frames. The last argument of set_transform uses 3 * g and goes round three times in that
        // span: at g = 100 it reads entry 300 & 255 = 44.
        const int32_t rx = (cosine256[g & 255] >> 3) + 315, ry = (sine256[g & 255] >> 1) + 180;
        set_transform(rx, ry, 0, 0, 0, (sine256[(3 * g) & 255] >> 1) + 128);
        transform_mesh(3);
        transform_mesh(4);
        draw_faces();
        copy_to_display(back_buffer);
        benchmark::ClobberMemory();
    }
    bench::report_frames(state);
}
BENCHMARK(BM_TreeSwayFrame);
