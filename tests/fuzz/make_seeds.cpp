// Seeds for the fuzz targets from the build's content: every picture of the data file (a PCX
// target input: a two-byte start, a two-byte length, then the bytes), small modules of the
// fixture writer and the two composed modules.
#include "assets/data_file.h"
#include "music_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelkmirl-fuzz-seeds DATA_DIR OUT_DIR\n");
        return 2;
    }
    const std::string data = argv[1], out = argv[2];
    std::filesystem::create_directories(out + "/pcx");
    std::filesystem::create_directories(out + "/module");
    std::filesystem::create_directories(out + "/mesh");
    std::filesystem::create_directories(out + "/text");
    const std::vector<uint8_t> file = read(data + "/zelkmirl.dat");
    for (const DataRow& row : DATA_ROWS) {
        const std::string label = row.label;
        if (row.end < 0 || label[0] == '(' || label.rfind("ASC_", 0) == 0 || label == "GLYPH_TABLE")
            continue;
        const auto length = static_cast<size_t>(row.end - row.start);
        // The target's range fields are 16 bits: larger pictures are seeded by their head.
        const size_t kept = std::min<size_t>(length, 65535);
        if (static_cast<size_t>(row.end) > file.size()) continue;
        std::vector<uint8_t> seed = {0, 0, static_cast<uint8_t>(kept),
                                     static_cast<uint8_t>(kept >> 8)};
        seed.insert(seed.end(), file.begin() + row.start, file.begin() + row.start + kept);
        fixture::write_file(out + "/pcx/" + row.label, seed);
    }
    // Objects: a kind byte (1: environment-mapped), then the packed object.
    for (const DataRow& row : {ASC_MIRL, ASC_DUCK01, ASC_MAASTO, ASC_DONUT}) {
        if (static_cast<size_t>(row.end) > file.size()) continue;
        std::vector<uint8_t> seed = {1};
        seed.insert(seed.end(), file.begin() + row.start, file.begin() + row.end);
        fixture::write_file(out + "/mesh/" + row.label, seed);
    }
    // The glyph table's length, the table, then the head of the scroll text.
    if (file.size() > static_cast<size_t>(SCROLL_TEXT.start)) {
        const auto table = static_cast<size_t>(GLYPH_TABLE.end - GLYPH_TABLE.start);
        std::vector<uint8_t> seed = {static_cast<uint8_t>(table), static_cast<uint8_t>(table >> 8)};
        seed.insert(seed.end(), file.begin() + GLYPH_TABLE.start, file.begin() + GLYPH_TABLE.end);
        const size_t text = std::min<size_t>(file.size() - SCROLL_TEXT.start, 4000);
        seed.insert(seed.end(), file.begin() + SCROLL_TEXT.start,
                    file.begin() + SCROLL_TEXT.start + static_cast<long>(text));
        fixture::write_file(out + "/text/GLYPH_TABLE+SCROLL_TEXT", seed);
    }
    auto skips = fixture::song(3, {0, 254, 1, 2, 255});
    fixture::effect(skips, 1, 5, 'C', 10);
    fixture::effect(skips, 2, 7, 'B', 0);
    fixture::effect(skips, 0, 3, 'T', 200);
    fixture::write_file(out + "/module/fixture-skips", fixture::bytes(skips));
    fixture::write_file(out + "/module/fixture-plain", fixture::bytes(fixture::song(1, {0})));
    for (const char* name : {"mirl-kob.s3m", "mirl-vut.s3m"})
        fixture::write_file(out + "/module/" + name, read(data + "/" + name));
    return 0;
}
