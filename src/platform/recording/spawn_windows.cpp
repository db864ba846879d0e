// Starting a program on Windows: CreateProcess, the C library's pipes and descriptors (passed to
// the child the way the C library passes them, so "pipe:3" means the same there), and a job that
// ends the child with the show if the show is ended without closing its pipes.
#include "platform/recording/spawn.h"

#include "platform/machine/system_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <system_error>
#include <windows.h>

namespace platform {
namespace {

// The status a killed child reports, as POSIX reports SIGKILL (128 + 9).
constexpr UINT KILLED_STATUS = 137;
// The pipes' buffers (set when made; POSIX enlarges them after).
constexpr unsigned PIPE_BYTES = 1u << 20;

HANDLE os_handle(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// One handle that the child inherits, closed here once the child has it.
class Inherited {
  public:
    explicit Inherited(HANDLE source) {
        if (source != INVALID_HANDLE_VALUE && source != nullptr)
            DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &handle_, 0, TRUE,
                            DUPLICATE_SAME_ACCESS);
    }
    Inherited(Inherited&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Inherited(const Inherited&) = delete;
    Inherited& operator=(const Inherited&) = delete;
    ~Inherited() {
        if (handle_) CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_ = nullptr;
};

// The null device for the child's standard input and output.
HANDLE open_null(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(null_device(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, 0, nullptr);
}

// One argument as the child's C library splits its command line back into arguments.
void append_quoted(std::string& line, const std::string& argument) {
    if (!line.empty()) line += ' ';
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += argument;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped; others stay as they are.
        line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, '\\'); // before the closing quote
    line += '"';
}

// `program`.exe beside this program, else in the first folder on PATH that has it.
std::string find_program(const std::string& program) {
    namespace fs = std::filesystem;
    const std::string file = program + ".exe";
    std::error_code ec;
    std::string own = program_file();
    if (!own.empty()) {
        fs::path beside = fs::path(own).parent_path() / file;
        if (fs::is_regular_file(beside, ec)) return beside.string();
    }
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(';', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
            folder = folder.substr(1, folder.size() - 2);
        if (!folder.empty()) {
            fs::path candidate = fs::path(folder) / file;
            if (fs::is_regular_file(candidate, ec)) return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

// One job for every child: it is closed with the show, however the show ends, and ends them.
HANDLE children_job() {
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectA(nullptr, nullptr);
        if (!j) return HANDLE{nullptr};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return j;
    }();
    return job;
}

} // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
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
    if (fd_ >= 0) _close(fd_);
    fd_ = -1;
}

Pipe make_pipe() {
    int fds[2];
    if (_pipe(fds, PIPE_BYTES, _O_BINARY | _O_NOINHERIT) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

bool write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        size_t chunk = std::min<size_t>(bytes.size() - done, 1u << 30);
        int n = _write(fd, bytes.data() + done, static_cast<unsigned>(chunk));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

long read_within(int fd, char* buffer, size_t size, int timeout_ms) {
    const unsigned count = static_cast<unsigned>(std::min<size_t>(size, 1u << 30));
    if (timeout_ms < 0) {
        int n = _read(fd, buffer, count);
        return n < 0 ? -1 : n;
    }
    // Anonymous pipes cannot wait with a timeout: look, and nap between looks.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    for (;;) {
        DWORD ready = 0;
        if (!PeekNamedPipe(os_handle(fd), nullptr, 0, nullptr, &ready, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        if (ready > 0) {
            int n = _read(fd, buffer, std::min<unsigned>(count, ready));
            return n < 0 ? -1 : n;
        }
        if (GetTickCount64() >= deadline) return READ_TIMED_OUT;
        Sleep(10);
    }
}

void enlarge_pipe(int) {} // made at that size

void ignore_broken_pipes() {} // a write to a closed pipe fails with an error here

std::string install_hint(const std::string& program) {
    return "put " + program + ".exe beside zelkmirl.exe or in a folder on PATH";
}

std::optional<ChildProcess> ChildProcess::spawn(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                const std::vector<int>& pass, int* error,
                                                int error_fd) {
    const std::string path = find_program(program);
    if (path.empty()) {
        *error = ENOENT;
        return std::nullopt;
    }
    std::string line;
    append_quoted(line, path);
    for (const std::string& argument : arguments) append_quoted(line, argument);

    HANDLE in = open_null(GENERIC_READ), out = open_null(GENERIC_WRITE);
    Inherited err(os_handle(error_fd >= 0 ? error_fd : 2));
    std::vector<Inherited> passed;
    for (int fd : pass) passed.emplace_back(os_handle(fd));

    // The C library's descriptors for the child: a count, a flag byte for each, then each
    // handle. 0 to 2 come from the standard handles below; 3, 4, ... are the pipes passed.
    const int count = 3 + static_cast<int>(passed.size());
    constexpr unsigned char OPEN = 0x01, PIPE = 0x08;
    std::vector<unsigned char> table(sizeof(int) + count + count * sizeof(HANDLE), 0);
    std::memcpy(table.data(), &count, sizeof(int));
    unsigned char* flags = table.data() + sizeof(int);
    unsigned char* handles = flags + count;
    for (int i = 0; i < count; ++i) {
        HANDLE h = i < 3 ? INVALID_HANDLE_VALUE : passed[static_cast<size_t>(i - 3)].get();
        if (i >= 3) flags[i] = OPEN | PIPE;
        std::memcpy(handles + i * sizeof(HANDLE), &h, sizeof(HANDLE));
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err.get();
    startup.cbReserved2 = static_cast<WORD>(table.size());
    startup.lpReserved2 = table.data();
    PROCESS_INFORMATION child{};
    // No console of its own and none shared: Ctrl+C reaches the show, which ends the way Esc
    // does and then closes the pipes, so the encoder finishes the file with all it was given.
    BOOL started =
        CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &child);
    DWORD failure = GetLastError();
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!started) {
        *error = failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND ? ENOENT
                 : failure == ERROR_ACCESS_DENIED                                   ? EACCES
                                                                                    : EINVAL;
        return std::nullopt;
    }
    if (HANDLE job = children_job()) AssignProcessToJobObject(job, child.hProcess);
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    return ChildProcess(reinterpret_cast<intptr_t>(child.hProcess));
}

int ChildProcess::wait() {
    if (process_ < 0) return status_;
    HANDLE h = reinterpret_cast<HANDLE>(process_);
    DWORD code = 128;
    if (WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(h, &code))
        code = 128;
    CloseHandle(h);
    process_ = -1;
    status_ = static_cast<int>(code);
    return status_;
}

void ChildProcess::kill() {
    if (process_ > 0) TerminateProcess(reinterpret_cast<HANDLE>(process_), KILLED_STATUS);
}

ChildProcess::~ChildProcess() {
    wait();
}

} // namespace platform
