// The sound setup screen on a real terminal: Esc cancels with status 0, Enter accepts the
// device chosen with the arrow keys.
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct PtyRun {
    pid_t pid = -1;
    int fd = -1;
    std::string seen;

    // Starts the program in the data folder on a new terminal, with these arguments.
    explicit PtyRun(const std::vector<std::string>& args) {
        pid = ::forkpty(&fd, nullptr, nullptr, nullptr);
        if (pid == 0) {
            if (::chdir(ZELKMIRL_DATA_DIR) != 0) ::_exit(127);
            ::setenv("TERM", "xterm", 1);
            std::vector<char*> argv{const_cast<char*>(ZELKMIRL_BIN)};
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(ZELKMIRL_BIN, argv.data());
            ::_exit(127);
        }
    }
    ~PtyRun() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) ::close(fd);
    }
    // Reads what the terminal shows until `text` appears (false after a few seconds).
    bool wait_for(const std::string& text) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until || !read_some(100)) return false;
        }
        return true;
    }
    // Reads until the terminal shows more than its first `size` bytes (a redraw).
    bool wait_for_more(size_t size) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen.size() <= size) {
            if (std::chrono::steady_clock::now() > until || !read_some(100)) return false;
        }
        return true;
    }
    bool read_some(int timeout_ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) < 0) return false;
        if (!(p.revents & (POLLIN | POLLHUP))) return true;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
        return true;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(::write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Exit status, reading the terminal meanwhile so the program never blocks on it. A program
    // may hang up the terminal a while before it has exited (a slow shutdown under load).
    int finish() {
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (!read_some(10)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (::waitpid(pid, &status, WNOHANG) != pid) continue;
            pid = -1;
            while (drain()) {
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return -1;
    }
    bool drain() {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && read_some(0);
    }
};

TEST(MusicSetup, EscCancelsAndNothingStarts) {
    PtyRun run({"--headless", "setup"});
    ASSERT_TRUE(run.wait_for("MIDAS Sound System v0.5.0 configuration")) << run.seen;
    ASSERT_TRUE(run.wait_for("Offline Renderer"));
    run.type("\x1b");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.seen.find("Using "), std::string::npos);
    EXPECT_EQ(run.seen.find("Loading music"), std::string::npos);
}

TEST(MusicSetup, EnterAcceptsTheChosenDevice) {
    PtyRun run({"--headless", "--keys", "1:esc", "setup"});
    ASSERT_TRUE(run.wait_for("No Sound")) << run.seen;
    const size_t before = run.seen.size();
    run.type("\x1bOB"); // down: from the offline renderer to "No Sound"
    ASSERT_TRUE(run.wait_for_more(before)) << "the choice is redrawn";
    run.type("\r");
    ASSERT_TRUE(run.wait_for("Loading music")) << run.seen;
    EXPECT_NE(run.seen.find("Using No Sound"), std::string::npos);
    EXPECT_EQ(run.finish(), 1); // the scripted Esc in the first scene
}

} // namespace
