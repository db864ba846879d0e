// Seek speed: how long a seek's run-up takes, to the first frame of each scene and to its last.
//
// A run that begins with --start runs up from the show's first scene (the seek from the command
// line, "from_show_start"). A seek in the window restarts at the scene that holds its moment, so
// its run-up is the part inside that scene ("in_scene": the run-up to the scene's last frame
// less the run-up to its first). Both are wall time of the program less that of a run that
// begins at 0 (start-up and shut-down), and as a ratio to a 64,000-byte frame copy.
#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const std::string DATA_DIR = ZELKMIRL_DATA_DIR;
const std::string PROGRAM = DATA_DIR + "/../zelkmirl";
const char* const SCENES[7] = {"opening", "objects",   "tree",    "slideshow",
                               "disc",    "greetings", "scroller"};

// Wall seconds of one run of the program in the data folder (output to /dev/null); < 0 when it
// did not end with status 0.
double timed_run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, DATA_DIR.c_str());
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int rc = posix_spawn(&pid, PROGRAM.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    auto t1 = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

// Each scene's start in a whole headless run, from its trace (made once).
const std::map<std::string, double>& scene_starts() {
    static const std::map<std::string, double> starts = [] {
        std::map<std::string, double> m;
        const std::string trace = "/tmp/zelkmirl-bench-seek-" + std::to_string(::getpid());
        if (timed_run({"--headless", "--trace", trace}) < 0) return m;
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string time, event, name;
            fields >> time >> event >> name;
            if (event == "scene_start") m[name] = std::stod(time);
            if (event == "scene_end" && name == "scroller") m["end"] = std::stod(time);
        }
        std::remove(trace.c_str());
        return m;
    }();
    return starts;
}

// The run-up to show time t: the best of a few runs, less the best run that begins at 0.
double run_up_seconds(double t, int runs) {
    auto best = [runs](double at) {
        double b = 1e9;
        for (int i = 0; i < runs; ++i) {
            double s =
                timed_run({"--headless", "--start", std::to_string(at), "--duration", "0.015"});
            if (s >= 0) b = std::min(b, s);
        }
        return b;
    };
    static const double baseline = best(0.0);
    return std::max(best(t) - baseline, 0.0);
}

void BM_SeekToScene(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    const auto& starts = scene_starts();
    const std::string next = scene < 6 ? SCENES[scene + 1] : "end";
    if (!starts.count(SCENES[scene]) || !starts.count(next)) {
        state.SkipWithError("no trace of the whole show");
        return;
    }
    // The scene's first frame and its last (one frame-clock tick before the next scene).
    const double first = starts.at(SCENES[scene]) + 0.001;
    const double last = starts.at(next) - 1.0 / 70.086;
    double to_first = 0, to_last = 0;
    for (auto _ : state) {
        to_first = run_up_seconds(first, 3);
        to_last = run_up_seconds(last, 3);
        state.SetIterationTime(to_last);
    }
    const double in_scene = std::max(to_last - to_first, 0.0);
    state.SetLabel(SCENES[scene]);
    state.counters["from_show_start_s"] = to_last;
    state.counters["in_scene_s"] = in_scene;
    state.counters["in_scene_x_frame_copy"] = in_scene * 1e9 / bench::frame_copy_ns();
}

} // namespace

// Each iteration runs the program six times per scene: run them on purpose, e.g.
// --benchmark_filter=Seek.
BENCHMARK(BM_SeekToScene)
    ->DenseRange(0, 6)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
