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
    for (const char* name : {"full.mkv", "full.wav", "full.txt"})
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
        {{"--headless", "--frames", locked + "/frames"}, locked + "/frames"},
        {{"--headless", "--frames", dir + "/full.wav"}, dir + "/full.wav"},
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

// Runs the program with a terminal (a pseudo-terminal) as standard input and sends `sig` after
// `delay`.
SignalledRun run_and_signal(const std::vector<std::string>& args, int sig,
                            std::chrono::milliseconds delay, const std::string& dir) {
    SignalledRun result;
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return result;
    const std::string slave = ::ptsname(master);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        int in = ::open(slave.c_str(), O_RDWR);
        int out = ::open((dir + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (::chdir(ZELKMIRL_DATA_DIR) != 0) ::_exit(127);
        std::vector<char*> argv{const_cast<char*>(ZELKMIRL_BIN)};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(ZELKMIRL_BIN, argv.data());
        ::_exit(127);
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, sig);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    result.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (fd >= 0 && ::tcgetattr(fd, &t) == 0)
        result.restored = (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    if (fd >= 0) ::close(fd);
    ::close(master);
    return result;
}

// Each mode, each signal: the run ends the way Esc does (status 1), the terminal is back in
// line mode with echo, and a recording so far plays to its end.
TEST(Outputs, SignalsEndTheRunAsEscDoes) {
    const std::string dir = test::temp_dir("signals");
    struct Mode {
        const char* name;
        std::vector<std::string> args;
        int delay_ms = 700; // well into the run
    };
    std::vector<Mode> modes = {
        // The refresh warning waits for a key at the terminal.
        {"headless", {"--headless", "--nosync", "--wav", dir + "/show.wav"}},
        {"record", {"--record", dir + "/show.mkv"}},
    };
    if (std::getenv("DISPLAY")) modes.push_back({"window", {"--keys", "0:space"}, 1000});
    for (const auto& mode : modes) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(mode.name) + " signal " + std::to_string(sig));
            fs::remove(dir + "/show.mkv");
            auto r = run_and_signal(mode.args, sig, std::chrono::milliseconds(mode.delay_ms), dir);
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

} // namespace
