// Starting a program with pipes to it, as each system does it (spawn_posix.cpp, spawn_windows.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// One file descriptor, closed with its owner.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    int get() const { return fd_; }
    int release();
    void close();

  private:
    int fd_ = -1;
};

struct Pipe {
    FileDescriptor read, write;
};
// Both ends close on exec; throws std::system_error.
Pipe make_pipe();

// Writes all of `bytes`, through partial writes and interruptions; false on any error.
bool write_all(int fd, std::span<const uint8_t> bytes);

// Waits up to `timeout_ms` (for ever when negative) for bytes from `fd` and reads what came, up
// to `size`: the count, 0 at the end, -1 on an error, READ_TIMED_OUT when nothing came in time.
constexpr long READ_TIMED_OUT = -2;
long read_within(int fd, char* buffer, size_t size, int timeout_ms);

// Bigger pipes mean fewer switches between the show and the encoder; best effort.
void enlarge_pipe(int write_fd);
// A dead encoder must end the run with a message, not with a signal.
void ignore_broken_pipes();
// The line's end that names the fix when `program` is not installed.
std::string install_hint(const std::string& program);

// A child process; waited for at the latest by its destructor.
class ChildProcess {
  public:
    // Starts `program` with `arguments`; the parent's fds in `pass` appear in the child as
    // 3, 4, ...; standard input and output are /dev/null, standard error is `error_fd` (shared
    // when -1); the child has a process group of its own.
    // Returns nothing when the program cannot be started; `error` holds the errno.
    static std::optional<ChildProcess> spawn(const std::string& program,
                                             const std::vector<std::string>& arguments,
                                             const std::vector<int>& pass, int* error,
                                             int error_fd = -1);
    ChildProcess(ChildProcess&& other) noexcept : process_(other.process_) { other.process_ = -1; }
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess();
    // Waits for the exit; its status, or 128 + the signal that ended it.
    int wait();
    // Ends the child at once (SIGKILL) unless it has been waited for.
    void kill();

  private:
    explicit ChildProcess(intptr_t process) : process_(process) {}
    intptr_t process_ = -1; // the system's name for it, -1 once waited for
    int status_ = -1;
};

} // namespace platform
