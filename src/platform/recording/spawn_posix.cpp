// Starting a program on a POSIX system: posix_spawnp, pipes, waitpid.
#include "platform/recording/spawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

// Starts a child program with chosen pipes as its descriptors 3 and up, moves bytes through those
// pipes and collects the exit status. A caller makes pipes, has spawn copy the child's ends into
// it, then writes or reads its own ends. The parent's copy of a passed end stays open after spawn,
// so a reader sees the end of a pipe only once the parent has closed its write end too. Destroying
// a child object blocks until the process exits.
extern char** environ;

namespace platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and keep -1.
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Pipe make_pipe() {
    int fds[2];
    // The flag is set as the pipe is made, so a spawn on another thread cannot inherit an end and
    // hold the pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

bool write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than offered: if 4 of 10 go, the next call offers the 6
        // from offset 4.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

long read_within(int fd, char* buffer, size_t size, int timeout_ms) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (ready == 0) return READ_TIMED_OUT;
        // A hang-up also wakes poll, so a closed write end leads here and read returns 0 once the
        // pipe is drained.
        ssize_t n = ::read(fd, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

void enlarge_pipe(int write_fd) {
    ::fcntl(write_fd, F_SETPIPE_SZ, 1 << 20);
}

void ignore_broken_pipes() {
    // Writing to a pipe without readers then fails with EPIPE, which write_all reports as false.
    std::signal(SIGPIPE, SIG_IGN);
}

std::optional<ChildProcess> ChildProcess::spawn(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                const std::vector<int>& pass, int* error,
                                                int error_fd) {
    // Lift the passed fds clear of the numbers they are moved to, so no dup2 clobbers another.
    const int first = 3, clear = first + static_cast<int>(pass.size()) + 8;
    std::vector<FileDescriptor> lifted;
    for (int fd : pass) {
        // With two descriptors passed, clear is 13: the copies land at 13 or above while the
        // targets are 3 and 4.
        int high = ::fcntl(fd, F_DUPFD_CLOEXEC, clear);
        if (high < 0) {
            *error = errno;
            return std::nullopt;
        }
        lifted.emplace_back(high);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (error_fd >= 0) posix_spawn_file_actions_adddup2(&actions, error_fd, 2);
    for (size_t i = 0; i < lifted.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, lifted[i].get(), first + static_cast<int>(i));
    // Actions run in the order added, so this must come last: earlier it would close the lifted
    // copies before they were duplicated.
    posix_spawn_file_actions_addclosefrom_np(&actions, first + static_cast<int>(lifted.size()));

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& arg : arguments) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Its own process group: Ctrl+C on the terminal reaches the show, which ends the way Esc
    // does and then closes the pipes, so the encoder finishes the file with all it was given.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // The error number is the return value; errno is not used.
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        *error = rc;
        return std::nullopt;
    }
    return ChildProcess(pid);
}

std::string install_hint(const std::string& program) {
    return "install the Debian package " + program;
}

int ChildProcess::wait() {
    // A reaped or moved-from child returns at once, as its pid may already belong to another
    // process.
    if (process_ < 0) return status_;
    int ws = 0;
    while (::waitpid(static_cast<pid_t>(process_), &ws, 0) < 0) {
        if (errno != EINTR) {
            process_ = -1;
            return status_ = 128;
        }
    }
    process_ = -1;
    // A child ended by SIGKILL (9) gives 137.
    status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return status_;
}

void ChildProcess::kill() {
    if (process_ > 0) ::kill(static_cast<pid_t>(process_), SIGKILL);
}

ChildProcess::~ChildProcess() {
    wait();
}

} // namespace platform
