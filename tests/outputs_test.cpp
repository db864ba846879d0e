// Outputs that fail (a full disk, an unwritable folder, a folder for a file) and signals that end
// a run: one line naming the file and status 2, or the Esc path with the terminal restored and a
// recording that plays.
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder nobody can create files in: root may write anywhere but here.
std::string unwritable_folder() {
    if (::geteuid() == 0) return "/proc";
    std::string dir = test::temp_dir("locked");
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    return dir;
}

bool decodes_cleanly(const std::string& file) {
    auto r = test::run_program({"-v", "error", "-nostdin", "-i", file, "-f", "null", "-"}, "/",
                               "/usr/bin/ffmpeg");
    return r.status == 0 && r.err.empty();
}

TEST(Outputs, AFileThatCannotBeWrittenEndsTheRunWithOneLine) {
    const std::string dir = test::temp_dir("outputs"), locked = unwritable_folder();
    // A full disk: names that lead to /dev/full.
    for (const char* name : {"full.mkv", "full.wav", "full.txt", "sums.txt"})
        fs::create_symlink("/dev/full", dir + "/" + name);
    fs::create_directories(dir + "/folder.mkv");
    fs::create_directories(dir + "/frames");
    fs::create_symlink("/dev/full", dir + "/frames/index.txt");
    // The system's reason, as the line gives it: root may create files anywhere but in /proc,
    // where none can be made.
    const std::string full = "No space left on device", is_dir = "Is a directory",
                      denied = ::geteuid() == 0 ? "No such file or directory" : "Permission denied";
    const struct {
        std::vector<std::string> args;
        std::string file;   // named in the line
        std::string reason; // the system's, in the line
    } cases[] = {
        {{"--record", dir + "/full.mkv"}, dir + "/full.mkv", "(" + full + ")"},
        {{"--record", locked + "/show.mkv"}, locked + "/show.mkv", ": " + denied},
        {{"--record", dir + "/folder.mkv"}, dir + "/folder.mkv", ": " + is_dir},
        {{"--headless", "--wav", dir + "/full.wav"}, dir + "/full.wav", ": " + full},
        {{"--headless", "--wav", locked + "/show.wav"}, locked + "/show.wav", ": " + denied},
        {{"--headless", "--wav", dir}, dir, ": " + is_dir},
        {{"--headless", "--trace", dir + "/full.txt"}, dir + "/full.txt", ": " + full},
        {{"--headless", "--trace", locked + "/trace.txt"}, locked + "/trace.txt", ": " + denied},
        {{"--headless", "--trace", dir}, dir, ": " + is_dir},
        {{"--headless", "--frames", dir + "/frames"}, dir + "/frames/index.txt", ": " + full},
        // A second of show: what fails is the last write, as the run ends.
        {{"--headless", "--duration", "1", "--frames", dir + "/frames"},
         dir + "/frames/index.txt",
         ": " + full},
        {{"--headless", "--frames", locked + "/frames"}, locked + "/frames", ": " + denied},
        {{"--headless", "--frames", dir + "/full.wav"}, dir + "/full.wav", ": Not a directory"},
        {{"--headless", "--frame-sums", dir + "/sums.txt"}, dir + "/sums.txt", ": " + full},
        {{"--headless", "--duration", "1", "--frame-sums", dir + "/sums.txt"},
         dir + "/sums.txt",
         ": " + full},
        {{"--headless", "--frame-sums", locked + "/sums.txt"}, locked + "/sums.txt", ": " + denied},
        {{"--headless", "--frame-sums", dir}, dir, ": " + is_dir},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 2] + " " + c.args.back());
        auto r = test::run_program(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("check the folder"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
}

// A folder on PATH whose ffmpeg reads all it is given (the picture on descriptor 3, the sound
// on 4), says `said` and ends with `status`. While it lives, PATH starts with that folder.
struct StandIn {
    std::string dir, path_before = std::getenv("PATH") ? std::getenv("PATH") : "";
    StandIn(const std::string& name, int status, const std::string& said)
        : dir(test::temp_dir(name)) {
        std::ofstream(dir + "/ffmpeg")
            << "#!/bin/sh\n"
            << "cat <&3 >/dev/null & cat <&4 >/dev/null\nwait\n"
            << (said.empty() ? "" : "echo '" + said + "' >&2\n") << "exit " << status << "\n";
        fs::permissions(dir + "/ffmpeg", fs::perms::owner_all);
        ::setenv("PATH", (dir + ":" + path_before).c_str(), 1);
    }
    ~StandIn() { ::setenv("PATH", path_before.c_str(), 1); }
};

// Failures found only as an output closes, after the show's own ending (Esc at the refresh
// warning, the end of a part, the end of the show): status 2 and one line with the reason,
// whatever the show's own status, and no empty file left behind.
TEST(Outputs, AnOutputFailingAsItClosesEndsTheRunWithStatus2) {
    const std::string dir = test::temp_dir("closing");
    for (const char* name : {"full.wav", "full.txt"})
        fs::create_symlink("/dev/full", dir + "/" + name);
    fs::create_directories(dir + "/frames");
    fs::create_symlink("/dev/full", dir + "/frames/index.txt");
    const std::vector<std::string> at_warning = {"--headless", "--nosync", "--keys", "0:esc"};
    const auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string clip = dir + "/clip.mkv", full = ": No space left on device";
    const struct {
        const char* name;
        std::vector<std::string> args;
        int ffmpeg_status; // -1: the real ffmpeg; -2: none on PATH
        std::string said;  // by the stand-in
        std::string line;  // the whole line
    } cases[] = {
        // The WAV holds only its header, written as it closes; the trace only its title line.
        {"WAV, Esc at the warning", with(at_warning, {"--wav", dir + "/full.wav"}), -1, "",
         "zelkmirl: cannot write the WAV file " + dir + "/full.wav" + full},
        {"trace, Esc at the warning", with(at_warning, {"--trace", dir + "/full.txt"}), -1, "",
         "zelkmirl: cannot write the trace file " + dir + "/full.txt" + full},
        // Less sound than one buffer of the file: all of it written as the part ends.
        {"WAV, a part's end",
         {"--headless", "--duration", "0.02", "--wav", dir + "/full.wav"},
         -1,
         "",
         "zelkmirl: cannot write the WAV file " + dir + "/full.wav" + full},
        {"frame index, a part's end",
         {"--headless", "--duration", "0.02", "--frames", dir + "/frames"},
         -1,
         "",
         "zelkmirl: cannot write the frame index " + dir + "/frames/index.txt" + full},
        {"ffmpeg fails at the end of a part",
         {"--record", clip, "--duration", "1"},
         1,
         "",
         "zelkmirl: ffmpeg could not finish the video file " + clip +
             " (ffmpeg ended with status 1)"},
        {"ffmpeg says why at the end of the show",
         {"--record", clip, "--scene", "scroller"},
         1,
         "[matroska @ 0x1] clip.mkv: Disk quota exceeded",
         "zelkmirl: ffmpeg could not finish the video file " + clip + " (Disk quota exceeded)"},
        {"no ffmpeg",
         {"--record", clip},
         -2,
         "",
         "zelkmirl: recording needs the ffmpeg program: install the Debian package ffmpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<StandIn> stand_in;
        if (c.ffmpeg_status >= 0) stand_in.emplace("stand-in", c.ffmpeg_status, c.said);
        if (c.ffmpeg_status == -2) stand_in.emplace("no-ffmpeg", 0, "");
        if (c.ffmpeg_status == -2) {
            fs::remove(stand_in->dir + "/ffmpeg");
            ::setenv("PATH", stand_in->dir.c_str(), 1);
        }
        auto r = test::run_program(c.args);
        stand_in.reset();
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.line + "\n");
        EXPECT_FALSE(fs::exists(clip)) << "an empty file left behind";
    }
}

struct SignalledRun {
    int status = -1;            // exit status, or 128 + the signal that killed it
    bool started = false;       // the start condition held when the signal was sent
    bool took_terminal = false; // the terminal was out of line mode then (the run had taken it)
    bool restored = false;      // the terminal in line mode with echo again
};

// Whether the terminal at `slave` is in line mode with echo.
bool line_mode(const std::string& slave) {
    int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    bool line = fd >= 0 && ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    if (fd >= 0) ::close(fd);
    return line;
}

// Runs the program with a terminal (a pseudo-terminal) as standard input and sends `sig` once
// the run has taken the terminal and `started` says it is under way (or after a generous limit).
template <class Started>
SignalledRun run_and_signal(const std::vector<std::string>& args, int sig, Started started,
                            const std::string& dir, const std::string& program = ZELKMIRL_BIN,
                            const std::string& cwd = ZELKMIRL_DATA_DIR, bool display = true) {
    SignalledRun result;
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return result;
    const std::string slave = ::ptsname(master);
    const std::string out_path = dir + "/out.txt";
    std::filesystem::remove(out_path);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        int in = ::open(slave.c_str(), O_RDWR);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        if (!display) ::unsetenv("DISPLAY"), ::unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    const auto running = [pid] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0; // not reaped here: the status is read below
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit && running() &&
           (line_mode(slave) || !started(test::read_file(out_path))))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    result.took_terminal = !line_mode(slave);
    result.started = started(test::read_file(out_path));
    ::kill(pid, sig);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    result.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    result.restored = line_mode(slave);
    ::close(master);
    return result;
}

// The WAV of a run signalled at the refresh warning, before any sound: a whole header that says
// no sound, in the file's own format.
void expect_empty_wav(const std::string& path) {
    const std::string w = test::read_file(path);
    ASSERT_EQ(w.size(), 44u) << "a header and no sound";
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(w[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(w[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(w[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(w[at + 3])) << 24;
    };
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(4), 36u); // the rest of the file
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u32(20), 1u | 2u << 16); // PCM, stereo
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(28), 44100u * 4);
    EXPECT_EQ(u32(32), 4u | 16u << 16); // 4 bytes a frame, 16 bits
    EXPECT_EQ(w.substr(36, 4), "data");
    EXPECT_EQ(u32(40), 0u);
}

struct SignalMode {
    const char* name;
    std::vector<std::string> args;
    std::function<bool(const std::string& out)> started;
    std::function<void()> check; // what the run left
};

// Each signal: the run ends the way Esc does (status 1), the terminal it had taken is back in
// line mode with echo, and what it wrote is whole. The signal comes once the run is under way.
void expect_signals_end_as_esc_does(const SignalMode& mode, const std::string& dir) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(std::string(mode.name) + " signal " + std::to_string(sig));
        fs::remove(dir + "/show.mkv");
        fs::remove(dir + "/show.wav");
        auto r = run_and_signal(mode.args, sig, mode.started, dir);
        EXPECT_TRUE(r.started) << "signalled before the run was under way: "
                               << test::read_file(dir + "/out.txt");
        EXPECT_TRUE(r.took_terminal) << "the run never took the terminal";
        EXPECT_EQ(r.status, 1) << test::read_file(dir + "/out.txt");
        EXPECT_TRUE(r.restored);
        if (mode.check) mode.check();
    }
}

// Headless (waiting at the refresh warning) and recording (the music loaded, the file begun).
TEST(Outputs, SignalsEndTheRunAsEscDoes) {
    const std::string dir = test::temp_dir("signals");
    const std::string warning = "Press Esc to quit or any other key to continue\n";
    const std::string loaded = "Loading music\n";
    const SignalMode modes[] = {
        {"headless",
         {"--headless", "--nosync", "--wav", dir + "/show.wav"},
         [&](const std::string& out) { return out.find(warning) != std::string::npos; },
         [&] { expect_empty_wav(dir + "/show.wav"); }},
        {"record",
         {"--record", dir + "/show.mkv"},
         [&](const std::string& out) {
             std::error_code e;
             return out.find(loaded) != std::string::npos &&
                    fs::file_size(dir + "/show.mkv", e) > 0 && !e;
         },
         [&] { EXPECT_TRUE(decodes_cleanly(dir + "/show.mkv")); }},
    };
    for (const auto& mode : modes) expect_signals_end_as_esc_does(mode, dir);
}

// A window run, once its music is loaded.
TEST(Outputs, SignalsEndAWindowRunAsEscDoes) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const std::string dir = test::temp_dir("signals_window");
    expect_signals_end_as_esc_does(
        {"window",
         {"--keys", "0:space"},
         [&](const std::string& out) { return out.find("Loading music\n") != std::string::npos; },
         nullptr},
        dir);
}

// ./run.sh without a display records the show to zelkmirl-show.mp4 in the current folder. The
// script is run as it is, from a copy of the project whose set-up step is already done (its
// build folder is this build), and interrupted once the film has begun: the film is finished
// and plays.
TEST(Outputs, RunShWithoutADisplayRecordsAnMp4) {
    const std::string project = test::temp_dir("run_sh"), here = test::temp_dir("run_sh_cwd");
    fs::copy_file(ZELKMIRL_SOURCE_DIR "/run.sh", project + "/run.sh");
    fs::create_directories(project + "/scripts");
    std::ofstream(project + "/scripts/setup.sh") << "#!/bin/sh\nexit 0\n";
    fs::permissions(project + "/scripts/setup.sh", fs::perms::owner_all);
    fs::create_directory_symlink(fs::path(ZELKMIRL_DATA_DIR).parent_path(), project + "/build");
    const std::string film = here + "/zelkmirl-show.mp4";
    auto r = run_and_signal(
        {}, SIGINT,
        [&](const std::string& out) {
            std::error_code e;
            return out.find("Loading music\n") != std::string::npos && fs::file_size(film, e) > 0 &&
                   !e;
        },
        here, project + "/run.sh", here, false);
    const std::string out = test::read_file(here + "/out.txt");
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_EQ(out.rfind("No display found: recording the show to " + film + " instead.\n", 0), 0u)
        << out;
    auto probe = test::run_program({"-v", "error", "-show_entries", "format=format_name", "-of",
                                    "default=noprint_wrappers=1:nokey=1", film},
                                   "/", "/usr/bin/ffprobe");
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_NE(probe.out.find("mp4"), std::string::npos) << probe.out;
    EXPECT_TRUE(decodes_cleanly(film));
}

} // namespace
