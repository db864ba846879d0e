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
    const struct {
        std::vector<std::string> args;
        std::string file; // named in the line
    } cases[] = {
        {{"--record", dir + "/full.mkv"}, dir + "/full.mkv"},
        {{"--record", locked + "/show.mkv"}, locked + "/show.mkv"},
        {{"--record", dir + "/folder.mkv"}, dir + "/folder.mkv"},
        {{"--headless", "--wav", dir + "/full.wav"}, dir + "/full.wav"},
        {{"--headless", "--wav", locked + "/show.wav"}, locked + "/show.wav"},
        {{"--headless", "--wav", dir}, dir},
        {{"--headless", "--trace", dir + "/full.txt"}, dir + "/full.txt"},
        {{"--headless", "--trace", locked + "/trace.txt"}, locked + "/trace.txt"},
        {{"--headless", "--trace", dir}, dir},
        {{"--headless", "--frames", dir + "/frames"}, dir + "/frames/index.txt"},
        // A second of show: what fails is the last write, as the run ends.
        {{"--headless", "--duration", "1", "--frames", dir + "/frames"}, dir + "/frames/index.txt"},
        {{"--headless", "--frames", locked + "/frames"}, locked + "/frames"},
        {{"--headless", "--frames", dir + "/full.wav"}, dir + "/full.wav"},
        {{"--headless", "--frame-sums", dir + "/sums.txt"}, dir + "/sums.txt"},
        {{"--headless", "--duration", "1", "--frame-sums", dir + "/sums.txt"}, dir + "/sums.txt"},
        {{"--headless", "--frame-sums", locked + "/sums.txt"}, locked + "/sums.txt"},
        {{"--headless", "--frame-sums", dir}, dir},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 2] + " " + c.args.back());
        auto r = test::run_program(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
}

struct SignalledRun {
    int status = -1;       // exit status, or 128 + the signal that killed it
    bool restored = false; // the terminal in line mode with echo again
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
    ::kill(pid, sig);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    result.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    result.restored = line_mode(slave);
    ::close(master);
    return result;
}

// Each mode, each signal: the run ends the way Esc does (status 1), the terminal is back in
// line mode with echo, and a recording so far plays to its end. The signal comes once the run is
// under way: waiting at the refresh warning, or the music loaded and (recording) the file begun.
TEST(Outputs, SignalsEndTheRunAsEscDoes) {
    const std::string dir = test::temp_dir("signals");
    const std::string warning = "Press Esc to quit or any other key to continue\n";
    const std::string loaded = "Loading music\n";
    struct Mode {
        const char* name;
        std::vector<std::string> args;
        std::function<bool(const std::string& out)> started;
    };
    std::vector<Mode> modes = {
        // The refresh warning waits for a key at the terminal.
        {"headless",
         {"--headless", "--nosync", "--wav", dir + "/show.wav"},
         [&](const std::string& out) { return out.find(warning) != std::string::npos; }},
        {"record",
         {"--record", dir + "/show.mkv"},
         [&](const std::string& out) {
             std::error_code e;
             return out.find(loaded) != std::string::npos &&
                    fs::file_size(dir + "/show.mkv", e) > 0 && !e;
         }},
    };
    if (std::getenv("DISPLAY"))
        modes.push_back({"window", {"--keys", "0:space"}, [&](const std::string& out) {
                             return out.find(loaded) != std::string::npos;
                         }});
    for (const auto& mode : modes) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(mode.name) + " signal " + std::to_string(sig));
            fs::remove(dir + "/show.mkv");
            auto r = run_and_signal(mode.args, sig, mode.started, dir);
            EXPECT_EQ(r.status, 1) << test::read_file(dir + "/out.txt");
            EXPECT_TRUE(r.restored);
            const std::string name = mode.name;
            if (name == "record") {
                EXPECT_TRUE(decodes_cleanly(dir + "/show.mkv"));
            } else if (name == "headless") {
                EXPECT_EQ(test::read_file(dir + "/show.wav").substr(0, 4), "RIFF");
            }
        }
    }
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
