// Start-up cost of the precalculated tables: build_tables and the four displacement maps.
#include "bench_support.h"
#include "effects/tables.h"

#include <vector>

// Times one full build of the tables per pass. The global angle and depth maps are pointed at
// local vectors for the run, so the build writes to memory that this function owns.
static void BM_BuildTables(benchmark::State& state) {
    std::vector<uint8_t> angles(ANGLE_MAP_BYTES), depths(DEPTH_MAP_BYTES);
    std::vector<uint16_t> tunnel(DISPLACEMENT_MAP_ENTRIES), swirl(DISPLACEMENT_MAP_ENTRIES),
        ripple(DISPLACEMENT_MAP_ENTRIES), identity(DISPLACEMENT_MAP_ENTRIES);
    uint8_t* saved_angle = angle_map;
    uint8_t* saved_depth = depth_map;
    angle_map = angles.data();
    depth_map = depths.data();
    for (auto _ : state) {
        build_tables();
        build_tunnel_map(tunnel.data());
        build_identity_map(identity.data());
        build_ripple_map(ripple.data());
        build_swirl_map(swirl.data());
        benchmark::DoNotOptimize(swirl.data());
        benchmark::ClobberMemory();
    }
    // Put back before the vectors are freed on return. A saved null matters too: start_tables
    // allocates a map only when its pointer is null.
    angle_map = saved_angle;
    depth_map = saved_depth;
    bench::report_frames(state);
}
BENCHMARK(BM_BuildTables)->Unit(benchmark::kMillisecond);
