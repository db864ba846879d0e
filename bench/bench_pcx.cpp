// Loading a full-screen picture from the data file (open, header, RLE in 5,120-byte blocks,
// palette, close), against a frame copy.
#include "assets/pcx.h"
#include "bench_support.h"

#include <cstdlib>
#include <string>

static void BM_LoadSlideBackground(benchmark::State& state) {
    const std::string path = std::string(ZELKMIRL_DATA_DIR) + "/" + DATA_FILE_NAME;
    for (auto _ : state) {
        Picture* p = load_picture(path.c_str(), SLIDE_BACKGROUND.start, SLIDE_BACKGROUND.end);
        if (!p) {
            state.SkipWithError("the data file is missing");
            break;
        }
        benchmark::DoNotOptimize(p->pixels);
        // The show never releases pictures; the benchmark does, to load many.
        std::free(p->pixels);
        std::free(p->palette);
        std::free(p);
    }
    bench::report_frames(state);
}
BENCHMARK(BM_LoadSlideBackground);
