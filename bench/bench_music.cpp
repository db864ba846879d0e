// Music benchmarks: the cost of a status poll (what the show's busy waits pay) and the render
// speed of the module player (x real time).
#include "control/music_kit.h"
#include "platform/audio/audio_backends.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/player.h"
#include "platform/machine/clock.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string FIRST_MODULE = std::string(ZELKMIRL_DATA_DIR) + "/mirl-kob.s3m";

std::unique_ptr<platform::ModulePlayer> load_first() {
    platform::LoadError error;
    return platform::ModulePlayer::load(FIRST_MODULE, &error);
}

// The offline output's poll with the clock standing still: the lock-free timeline read alone.
void BM_StatusPollOffline(benchmark::State& state) {
    platform::clock_reset_for_tests();
    platform::audio_reset_for_tests();
    auto player = load_first();
    if (!player || !platform::audio_open(platform::AUDIO_DEVICE_OFFLINE, 44100)) {
        state.SkipWithError("no module or no offline output");
        return;
    }
    platform::audio_play(player.get(), 0);
    platform::clock_sleep(3'000'000'000);
    platform::RowStamp row;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::audio_poll(&row));
        benchmark::DoNotOptimize(row);
    }
    platform::audio_close();
}
BENCHMARK(BM_StatusPollOffline);

// The system output's poll as a window run pays it (without the busy-wait nap): the coarse
// clock while the next row is far, else the sounding sample from the last buffer handed to the
// device and the steady clock, then the timeline read (SDL's file driver stands in
// for a sound card).
void BM_StatusPollSystem(benchmark::State& state) {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    auto player = load_first();
    auto out = platform::make_system_output(44100);
    if (!player || !out) {
        state.SkipWithError("no module or no SDL disk output");
        return;
    }
    out->play(player.get(), 0);
    platform::PollReader reader;
    platform::RowStamp row;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::read_sounding_row(*out, reader, &row));
        benchmark::DoNotOptimize(row);
    }
    out->play(nullptr, 0);
}
BENCHMARK(BM_StatusPollSystem)->UseRealTime();

// The kit's status call on the virtual clock, 50 us charged per call: includes rendering the
// module offline as the clock moves (2.2 frames per poll on average).
void BM_KitStatusVirtual(benchmark::State& state) {
    platform::clock_reset_for_tests();
    platform::audio_reset_for_tests();
    kit_set_defaults();
    int device = 0;
    kit_detect_device(&device);
    Module* module = nullptr;
    if (kit_init() != KIT_OK || kit_load_module(FIRST_MODULE.c_str(), &module) != KIT_OK ||
        kit_play_module(module) != KIT_OK) {
        state.SkipWithError("kit did not start");
        return;
    }
    PlayStatus status;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kit_get_play_status(&status));
        benchmark::DoNotOptimize(status);
    }
    kit_close();
    platform::audio_reset_for_tests();
}
BENCHMARK(BM_KitStatusVirtual);

// Render speed: audio seconds rendered per second of CPU ("x_real_time").
void BM_RenderFirstModule(benchmark::State& state) {
    auto player = load_first();
    if (!player) {
        state.SkipWithError("no module");
        return;
    }
    player->start(0);
    platform::RowTimeline timeline;
    const size_t frames = static_cast<size_t>(state.range(0));
    std::vector<float> buffer(2 * frames);
    uint64_t at = 0;
    for (auto _ : state) {
        player->render(44100, at, buffer, timeline);
        at += frames;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(at) / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderFirstModule)->Arg(512)->Arg(4096);

} // namespace
