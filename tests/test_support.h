// Helpers shared by the tests: a clean virtual PC, and running the program end to end.
#pragma once
#include "platform/machine/clock.h"
#include "platform/machine/display.h"
#include "platform/machine/key_queue.h"

#include <cstdint>
#include <filesystem>
#include <png.h>
#include <string>
#include <vector>

namespace test {

// Virtual clock at 70.086 Hz, no sinks, no keys, text mode.
inline void reset_machine() {
    platform::clock_reset_for_tests();
    platform::display_reset_for_tests();
    platform::keys_reset_for_tests();
}

// Builds every precalculated table once for the whole test binary and allocates the back
// buffer (kept until exit, as in the show).
void ensure_tables_and_back_buffer();

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the zelkmirl program with these arguments in `cwd` (default: the build's data folder),
// standard input from /dev/null. Arguments are passed as they are (no shell).
RunResult run_program(const std::vector<std::string>& args,
                      const std::string& cwd = ZELKMIRL_DATA_DIR,
                      const std::string& program = ZELKMIRL_BIN);

// One line of a --trace file.
struct TraceLine {
    double time = 0;
    std::string event, name;
    uint32_t position = 0, row = 0;
    unsigned long long frames = 0;
};
std::vector<TraceLine> read_trace(const std::string& path);

// Works in `dir` while it lives, then returns to the folder it started in.
struct InFolder {
    std::filesystem::path before = std::filesystem::current_path();
    explicit InFolder(const std::string& dir) { std::filesystem::current_path(dir); }
    ~InFolder() { std::filesystem::current_path(before); }
};

// A fresh empty folder under the test's temporary directory.
std::string temp_dir(const std::string& name);
std::string read_file(const std::string& path);
// The lines of a trace file that record this event.
std::vector<std::string> trace_lines(const std::string& path, const std::string& event);

// A PNG as stored, read with plain libpng calls and no transforms: indices come back as they
// are, with the palette and the pixel-aspect chunk.
struct ReadBack {
    bool ok = false;
    int width = 0, height = 0, bit_depth = 0, color_type = 0;
    std::vector<png_color> palette;
    bool has_phys = false;
    png_uint_32 phys_x = 0, phys_y = 0;
    int phys_unit = -1;
    std::vector<uint8_t> pixels;
};
ReadBack read_png(const std::string& path);

} // namespace test
