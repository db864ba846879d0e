// What the loader fuzz targets share: the data file in a folder of their own, and a plain exit
// that returns to the target instead of ending the process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

// The loaders ended the run here (their message printed): the target goes on with the next input.
struct Exited {
    int status;
};

// Makes a folder of this process's own the current one, once; loaders open "zelkmirl.dat" there.
inline void enter_own_folder() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    static const std::string dir = "/tmp/zelkmirl-fuzz-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    if (::chdir(dir.c_str()) != 0) std::abort();
    std::atexit([] {
        ::unlink((dir + "/zelkmirl.dat").c_str());
        ::rmdir(dir.c_str());
    });
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout); // the loaders' own messages
    (void)quiet;
}

// Writes `size` bytes at `offset` of a fresh "zelkmirl.dat" (the bytes before it are a hole).
inline void write_data_file(const uint8_t* data, size_t size, long offset) {
    std::FILE* f = std::fopen("zelkmirl.dat", "wb");
    if (!f) std::abort();
    if (offset > 0 && std::fseek(f, offset, SEEK_SET) != 0) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

} // namespace fuzz

// The show's plain exit, as the loaders call it.
[[noreturn]] inline void fuzz_program_exit(int status) {
    throw fuzz::Exited{status};
}
