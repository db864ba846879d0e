// The flash report of whole runs: the default show passes every second; a tunnel picture made to
// flash fails, and passes with --reduce-flashing; the report's shape and its exit status.
#include "assets/data_file.h"
#include "datafile/image.h"
#include "datafile/pcx_writer.h"
#include "shared_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The rows (one a second) and their verdicts.
struct Report {
    std::vector<std::string> rows, notes;
    int failing = 0;
};
Report parse(const std::string& text) {
    Report r;
    for (const auto& line : lines_of(text)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            r.notes.push_back(line);
            continue;
        }
        r.rows.push_back(line);
        r.failing += line.ends_with("\tFAILS");
    }
    return r;
}

bool has_note(const Report& r, const std::string& start) {
    for (const auto& n : r.notes)
        if (n.starts_with(start)) return true;
    return false;
}

TEST(FlashReport, DefaultShowPassesEverySecond) {
    auto run = test::shared_run("flash-report", {"--headless", "--flash-report", "@/flash.txt"});
    Report r = parse(test::read_file(run.dir + "/flash.txt"));
    EXPECT_TRUE(test::ended_cleanly(run.result, 0));
    EXPECT_GT(r.rows.size(), 300u); // a row a second of the whole show
    EXPECT_EQ(r.failing, 0) << test::read_file(run.dir + "/flash.txt");
    EXPECT_TRUE(has_note(r, "# show: passes")) << test::read_file(run.dir + "/flash.txt");
    for (const char* scene :
         {"opening", "objects", "tree", "slideshow", "disc", "greetings", "scroller"})
        EXPECT_TRUE(has_note(r, std::string("# scene ") + scene + ": passes")) << scene;
}

// The build's content with the tunnel picture replaced by full-contrast rings: 25 rows of the
// darkest chrome, 25 of white, so every window swings from near black to white as they rush by.
std::string flashing_folder() {
    std::string dir = test::temp_dir("flashing-tunnel");
    for (const char* name : {"mirl-kob.s3m", "mirl-vut.s3m"})
        fs::copy_file(std::string(ZELKMIRL_DATA_DIR) + "/" + name, dir + "/" + name);
    std::string data = test::read_file(std::string(ZELKMIRL_DATA_DIR) + "/" + DATA_FILE_NAME);
    content::Image rings(320, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) rings.at(x, y) = y % 50 < 25 ? 0 : 127;
    rings.ramp(0, 127, {0, 0, 0}, {255, 255, 255});
    auto pcx = content::pcx_file(rings, OBJECTS_PIC.end - OBJECTS_PIC.start);
    data.replace(OBJECTS_PIC.start, pcx.size(), reinterpret_cast<const char*>(pcx.data()),
                 pcx.size());
    std::ofstream(dir + "/" + DATA_FILE_NAME, std::ios::binary) << data;
    return dir;
}

TEST(FlashReport, FlashingTunnelFailsAndPassesReduced) {
    std::string dir = flashing_folder();
    const std::vector<std::string> part = {"--scene", "objects", "--duration", "6"};
    auto args = [&](const std::string& report, bool reduce) {
        std::vector<std::string> a = part;
        a.insert(a.end(),
                 {"--flash-report", dir + "/" + report, "--trace", dir + "/" + report + ".trace"});
        if (reduce) a.push_back("--reduce-flashing");
        return a;
    };
    auto plain = test::run_program(args("plain.txt", false), dir);
    Report p = parse(test::read_file(dir + "/plain.txt"));
    EXPECT_TRUE(test::ended_cleanly(plain, 3)) << "a failing report ends the run with status 3";
    EXPECT_GE(p.rows.size(), 6u);
    EXPECT_GT(p.failing, 3) << test::read_file(dir + "/plain.txt");
    EXPECT_TRUE(has_note(p, "# scene objects: FAILS"));
    EXPECT_TRUE(has_note(p, "# show: FAILS"));

    auto reduced = test::run_program(args("reduced.txt", true), dir);
    Report r = parse(test::read_file(dir + "/reduced.txt"));
    EXPECT_TRUE(test::ended_cleanly(reduced, 0));
    EXPECT_EQ(r.failing, 0) << test::read_file(dir + "/reduced.txt");
    EXPECT_TRUE(has_note(r, "# show: passes"));
    EXPECT_TRUE(has_note(r, "# reduce-flashing: ")) << "the report says what the limiter did";
    // The show itself is untouched: the same output, and every event on the same tick.
    EXPECT_EQ(plain.out, reduced.out);
    EXPECT_EQ(test::read_file(dir + "/plain.txt.trace"),
              test::read_file(dir + "/reduced.txt.trace"));
    EXPECT_FALSE(test::read_file(dir + "/plain.txt.trace").empty());
}

TEST(FlashReport, ToStandardOutputAndBadPath) {
    auto run = test::run_program({"--scene", "disc", "--duration", "2", "--flash-report", "-"});
    EXPECT_TRUE(test::ended_cleanly(run, 0));
    Report r = parse(run.out.substr(run.out.find("# Flashes")));
    EXPECT_EQ(r.rows.size(), 2u) << run.out; // two seconds of the disc
    EXPECT_TRUE(has_note(r, "# scene disc: "));

    auto bad = test::run_program({"--flash-report", "/nonexistent/folder/report.txt"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("cannot write the flash report"), std::string::npos) << bad.err;
}

} // namespace
