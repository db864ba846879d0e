// Shared runs: a folder per run in the build tree, keyed by the arguments and by the program
// and data it ran with, so a rebuild makes it again.
#include "shared_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace test {
namespace {

// Runs the program and saves its status, output and error for later callers with the same key.
// Under a file lock, shared_run compares the key it builds from the arguments and file stamps with
// the one in the run's folder: a match reads the results back, a mismatch clears the folder and
// runs again. A missing file stamps as error values instead of throwing, so its later appearance
// changes the key.
std::string stamp(const std::string& path) {
    std::error_code e;
    auto size = std::filesystem::file_size(path, e);
    auto time = std::filesystem::last_write_time(path, e);
    return path + " " + std::to_string(size) + " " +
           std::to_string(time.time_since_epoch().count()) + "\n";
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Held while it lives: an exclusive lock on the file.
struct FileLock {
    int fd;
    // flock blocks until the holder's descriptor is closed; O_CLOEXEC keeps an exec'd program from
    // inheriting the descriptor, and the lock with it.
    explicit FileLock(const std::string& path)
        : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd >= 0) ::flock(fd, LOCK_EX);
    }
    ~FileLock() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

// Keep one argument list per name: two lists under one name would keep replacing each other's
// folder.
SharedRun shared_run(const std::string& name, const std::vector<std::string>& args) {
    const std::string root = std::string(ZELKMIRL_DATA_DIR) + "/../test-runs";
    std::filesystem::create_directories(root);
    SharedRun run{root + "/" + name, {}};
    std::vector<std::string> real;
    std::string key;
    for (const auto& a : args) {
        // "@/trace.txt" becomes run.dir + "/trace.txt", while the key keeps the argument as
        // written.
        real.push_back(a.starts_with("@") ? run.dir + a.substr(1) : a);
        key += a + "\n";
    }
    key += stamp(ZELKMIRL_BIN);
    for (const char* data : {"/zelkmirl.dat", "/mirl-kob.s3m", "/mirl-vut.s3m"})
        key += stamp(std::string(ZELKMIRL_DATA_DIR) + data);

    // The lock file sits beside the folder, so remove_all below leaves it in place.
    FileLock lock(run.dir + ".lock");
    if (read_file(run.dir + "/key") == key) {
        run.result.status = std::stoi(read_file(run.dir + "/status"));
        run.result.out = read_file(run.dir + "/out");
        run.result.err = read_file(run.dir + "/err");
        return run;
    }
    std::filesystem::remove_all(run.dir);
    std::filesystem::create_directories(run.dir);
    run.result = run_program(real);
    write_text(run.dir + "/status", std::to_string(run.result.status));
    write_text(run.dir + "/out", run.result.out);
    write_text(run.dir + "/err", run.result.err);
    write_text(run.dir + "/key", key); // last: a run cut short is made again
    return run;
}

::testing::AssertionResult ended_cleanly(const RunResult& r, int status) {
    // Checked before the status, so a report fails the run even when the status is the one due.
    for (const char* report : {"runtime error:", "Sanitizer", "SUMMARY:"})
        if (r.err.find(report) != std::string::npos)
            return ::testing::AssertionFailure() << "the run reported a fault:\n" << r.err;
    if (r.status != status)
        return ::testing::AssertionFailure()
               << "status " << r.status << " where " << status << " was due:\n"
               << r.err;
    return ::testing::AssertionSuccess();
}

} // namespace test
