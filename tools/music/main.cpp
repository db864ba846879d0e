// zelkmirl-compose: writes the show's two modules, "mirl-kob.s3m" and "mirl-vut.s3m".
#include "s3m_writer.h"
#include "songs.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

namespace {

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in its failed state and the write does not clear it, so this
    // one test also covers a directory that does not exist.
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelkmirl-compose OUTPUT_DIR\n");
        return 2;
    }
    // Each module is composed, encoded and written before the next one starts, so if the second
    // throws, the first file stays on disk.
    try {
        std::string dir = argv[1];
        write_file(dir + "/mirl-kob.s3m", s3m::write_s3m(songs::first_module()));
        write_file(dir + "/mirl-vut.s3m", s3m::write_s3m(songs::second_module()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelkmirl-compose: %s\n", e.what());
        return 1;
    }
    return 0;
}
