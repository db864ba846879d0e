// Whole-show speed: seconds of show per second of work, headless and recorded (ffmpeg included).
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const std::string DATA_DIR = ZELKMIRL_DATA_DIR;
const std::string PROGRAM = DATA_DIR + "/../zelkmirl";

// Runs the program in the data folder (output to /dev/null); its exit status, or -1.
int run_show(const std::vector<std::string>& args) {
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
    pid_t pid = -1;
    int rc = posix_spawn(&pid, PROGRAM.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The clock time of the trace's last event: how much show was played.
double show_seconds(const std::string& trace) {
    std::ifstream in(trace);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') last = line;
    return last.empty() ? 0 : std::stod(last);
}

double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double headless_wall_per_show_second = 0; // from BM_WholeShow/headless, for the encoder share

void whole_show(benchmark::State& state, const std::vector<std::string>& extra, bool headless) {
    const std::string dir = "/tmp/zelkmirl-bench-show-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0755);
    const std::string trace = dir + "/trace.txt";
    std::vector<std::string> args = {"--trace", trace};
    for (const auto& a : extra) // "@.mkv": a file in the run's own folder
        args.push_back(a.starts_with("@") ? dir + "/show" + a.substr(1) : a);
    double wall = 0, show = 0, cpu = 0, bytes = 0;
    for (auto _ : state) {
        double cpu_before = children_cpu_seconds();
        auto t0 = std::chrono::steady_clock::now();
        int status = run_show(args);
        auto t1 = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError("the show did not end with status 0");
            break;
        }
        wall += std::chrono::duration<double>(t1 - t0).count();
        cpu += children_cpu_seconds() - cpu_before;
        show += show_seconds(trace);
        for (const char* film : {"/show.mkv", "/show.mp4"}) {
            struct stat st {};
            if (::stat((dir + film).c_str(), &st) == 0) bytes = static_cast<double>(st.st_size);
        }
    }
    std::remove((dir + "/show.mkv").c_str());
    std::remove((dir + "/show.mp4").c_str());
    std::remove(trace.c_str());
    ::rmdir(dir.c_str());
    if (wall <= 0 || show <= 0) return;
    state.counters["show_s"] = show / static_cast<double>(state.iterations());
    state.counters["x_real_time"] = show / wall;
    state.counters["cpu_per_wall"] = cpu / wall; // cores kept busy, ffmpeg included
    if (bytes > 0) state.counters["file_MB"] = bytes / 1e6;
    if (headless)
        headless_wall_per_show_second = wall / show;
    else if (headless_wall_per_show_second > 0)
        // The part of the recorded run's wall time that the show alone does not need.
        state.counters["encoder_share"] = 1.0 - headless_wall_per_show_second * show / wall;
}

void BM_WholeShowHeadless(benchmark::State& state) {
    whole_show(state, {"--headless"}, true);
}
void BM_WholeShowLossless320x200(benchmark::State& state) {
    whole_show(state, {"--record", "@.mkv"}, false); // the default size
}
void BM_WholeShowH264At1440x1080(benchmark::State& state) {
    whole_show(state, {"--record", "@.mp4", "--record-size", "1440x1080"}, false);
}

} // namespace

// Each iteration is a whole show (the H.264 one takes about a minute): run them on purpose,
// e.g. --benchmark_filter=WholeShow.
BENCHMARK(BM_WholeShowHeadless)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WholeShowLossless320x200)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WholeShowH264At1440x1080)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
