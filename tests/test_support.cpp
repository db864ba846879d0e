// Test helpers: running the program through fork/exec with captured output.
#include "test_support.h"

#include "effects/tables.h"
#include "screen/screen.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace test {
// Runs the program in a forked child and waits for it to end. Both outputs go to files, not pipes,
// so the parent can wait first and read afterwards without the child blocking on a full pipe.
RunResult run_program(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& program) {
    std::string out_path = temp_dir("run") + "/out", err_path = out_path + ".err";
    pid_t pid = ::fork();
    if (pid == 0) {
        // A folder that cannot be entered and a failed execv both give status 127. The child
        // leaves through _exit, so its copy of the test process runs no exit handlers or static
        // destructors.
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        // execv wants non-const pointers and a null entry at the end. The strings belong to
        // program and args, which outlive the call.
        argv.push_back(const_cast<char*>(program.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    RunResult r;
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // A program killed by a signal gives 128 plus the signal number, so an abort (signal 6) reads
    // as 134 and cannot pass for a clean exit.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

void ensure_tables_and_back_buffer() {
    // The static's initialiser runs on the first call only, so later calls skip the table building
    // and go straight to the back buffer check.
    static bool built = [] {
        if (!angle_map) angle_map = static_cast<uint8_t*>(std::calloc(ANGLE_MAP_BYTES, 1));
        if (!depth_map) depth_map = static_cast<uint8_t*>(std::calloc(DEPTH_MAP_BYTES, 1));
        build_tables();
        return true;
    }();
    (void)built;
    // Checked on each call, outside the static, so a pointer that has become null again gets a new
    // zeroed buffer.
    if (!back_buffer) back_buffer = static_cast<uint8_t*>(std::calloc(BACK_BUFFER_BYTES, 1));
}

namespace {
// Removes the folders this test process made when it ends (not when a death test's child does).
struct TempDirs {
    // Taken when the object is built, on the first temp_dir call. A forked child inherits this
    // value while its own getpid() differs, which is how the destructor tells them apart.
    pid_t owner = ::getpid();
    std::vector<std::string> dirs;
    ~TempDirs() {
        if (::getpid() != owner) return;
        // With an error_code, remove_all reports a file system failure instead of throwing, and an
        // exception leaving a destructor would end the process.
        std::error_code ignored;
        for (auto& d : dirs) std::filesystem::remove_all(d, ignored);
    }
};
TempDirs& temp_dirs() {
    static TempDirs t;
    return t;
}
} // namespace

// The counter keeps two calls with the same name apart: process 1234 asking twice for "run" gets
// 1234-run-0 and then 1234-run-1.
std::string temp_dir(const std::string& name) {
    static int counter = 0;
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base ? base : "/tmp") + "/zelkmirl-test-" +
                      std::to_string(::getpid()) + "-" + name + "-" + std::to_string(counter++);
    // Process numbers are reused, so a folder of the same name may remain from an earlier run.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    temp_dirs().dirs.push_back(dir);
    return dir;
}

// Fields are split at any white space, so an empty field would shift the later ones left. A short
// line leaves its remaining fields zero or empty.
std::vector<TraceLine> read_trace(const std::string& path) {
    std::vector<TraceLine> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        TraceLine t;
        f >> t.time >> t.event >> t.name >> t.position >> t.row >> t.frames;
        lines.push_back(t);
    }
    return lines;
}

ReadBack read_png(const std::string& path) {
    ReadBack r;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return r;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so this must be set before the first read
    // call.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        r.ok = false;
        return r;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    r.width = static_cast<int>(png_get_image_width(png, info));
    r.height = static_cast<int>(png_get_image_height(png, info));
    r.bit_depth = png_get_bit_depth(png, info);
    r.color_type = png_get_color_type(png, info);
    png_colorp pal = nullptr;
    int count = 0;
    // The palette pointer refers to libpng's own storage, so the entries are copied before the
    // structures are destroyed.
    if (png_get_PLTE(png, info, &pal, &count)) r.palette.assign(pal, pal + count);
    r.has_phys = png_get_pHYs(png, info, &r.phys_x, &r.phys_y, &r.phys_unit) != 0;
    // Only 8-bit rows fit one byte a pixel; anything else is for the caller to refuse.
    if (r.bit_depth == 8 && r.color_type == PNG_COLOR_TYPE_PALETTE) {
        r.pixels.resize(static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
        for (int y = 0; y < r.height; ++y)
            png_read_row(png, r.pixels.data() + static_cast<size_t>(y) * r.width, nullptr);
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    // Also reached for pictures that are not 8-bit palette ones; their pixels stay empty.
    r.ok = true;
    return r;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The tabs on both sides make the event match as a whole field: "row" does not find "rows".
std::vector<std::string> trace_lines(const std::string& path, const std::string& event) {
    std::ifstream f(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(f, line);)
        if (line.find("\t" + event + "\t") != std::string::npos) out.push_back(line);
    return out;
}

} // namespace test
