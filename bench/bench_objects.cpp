// One frame of the objects scene with the duck hovering: tunnel, transform, visibility, sort,
// fill and the display copy.
#include "bench_support.h"

#include "assets/pcx.h"
#include "effects/tables.h"
#include "effects/tunnel.h"
#include "engine3d/mesh.h"
#include "engine3d/rasterise.h"
#include "engine3d/transform.h"
#include "platform/machine/clock.h"
#include "screen/screen.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Times the scene's drawing on the default content, which is loaded before the loop so that only
// the frame work counts. Each pass advances the angle, transforms the mesh, paints the tunnel into
// the back buffer, draws the faces over it and copies the buffer out.
static void BM_ObjectsFrame(benchmark::State& state) {
    bench::start_tables();
    std::memset(edge_set_a.x, 248, sizeof edge_set_a.x);
    std::memset(edge_set_b.x, 248, sizeof edge_set_b.x);

    // The default content: the duck, its texture and the tunnel's picture.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(ZELKMIRL_DATA_DIR);
    if (mesh_count == 0) load_mesh("duck01.asc", MESH_ENVMAP, ASC_DUCK01.start);
    // Set on each call, even when the mesh was loaded earlier: bench_tree points mesh 0 at a
    // texture of its own.
    meshes[0]->texture = load_picture_row(MESH_TEXTURE);
    Picture* tunnel = load_picture_row(OBJECTS_PIC);
    // The folder is restored before the check, so the early return does not leave the process in
    // the data folder.
    std::filesystem::current_path(before);
    if (!meshes[0]->texture || !tunnel) {
        state.SkipWithError("the default content did not load");
        return;
    }

    int32_t angle = 0;
    uint32_t phase = 0;
    int64_t faces = 0;
    for (auto _ : state) {
        angle = (angle + 3) % 360;
        // Zeroed before transform_mesh, so that the count added up below covers this frame alone.
        draw_count = 0;
        set_transform(angle, angle, angle, sine512[angle] / 10, 0, 0); // hovering at depth 0
        transform_mesh(0);
        phase += 960;
        draw_mirrored_tunnel(160, 100, tunnel->pixels, back_buffer, phase, depth_map, angle_map);
        draw_faces();
        faces += draw_count;
        copy_to_display(back_buffer);
        benchmark::ClobberMemory();
    }
    bench::report_frames(state);
    state.counters["faces_drawn"] =
        static_cast<double>(faces) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_ObjectsFrame);
