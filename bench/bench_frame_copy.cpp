// The reference every effect is measured against: one 64,000-byte frame copy.
#include "bench_support.h"

static void BM_FrameCopy(benchmark::State& state) {
    std::vector<unsigned char> a(64000, 1), b(64000, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    bench::report_frames(state);
}
BENCHMARK(BM_FrameCopy);
