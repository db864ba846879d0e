// Music not made for the show: a wait the music can never end stops the run as a music error;
// modules that reach every position the scenes wait for play the show to its end.
#include "music_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> count_up(int n) {
    std::vector<uint8_t> orders;
    for (int i = 0; i < n; ++i) orders.push_back(static_cast<uint8_t>(i));
    return orders;
}

// A fast module (a pattern lasts 0.6 s) of `positions` order positions, one pattern each.
s3m::Song fast_song(int positions) {
    return fixture::song(positions, count_up(positions), 1, 255);
}

// The build's data file beside these two modules; an empty module means the build's own.
std::string show_folder(const std::string& name, const std::vector<uint8_t>& first,
                        const std::vector<uint8_t>& second) {
    std::string dir = test::temp_dir(name);
    const std::string data = ZELKMIRL_DATA_DIR;
    fs::create_symlink(data + "/zelkmirl.dat", dir + "/zelkmirl.dat");
    if (first.empty())
        fs::create_symlink(data + "/mirl-kob.s3m", dir + "/mirl-kob.s3m");
    else
        fixture::write_file(dir + "/mirl-kob.s3m", first);
    if (second.empty())
        fs::create_symlink(data + "/mirl-vut.s3m", dir + "/mirl-vut.s3m");
    else
        fixture::write_file(dir + "/mirl-vut.s3m", second);
    return dir;
}

struct Case {
    const char* name;
    std::vector<uint8_t> first, second;
    int status;
    const char* line; // what standard error says, empty for nothing
};

std::vector<Case> cases() {
    std::vector<Case> c;
    // Nine positions: the opening's last card waits for a tenth.
    c.push_back({"nine positions",
                 fixture::bytes(fixture::song(9, count_up(9))),
                 {},
                 255,
                 "zelkmirl: mirl-kob.s3m does not fit the show: its music came back round twice "
                 "while the opening scene waited for order position 9 (use the modules the "
                 "build makes)\n"});
    // Back to its own start on the second row: the position never moves on.
    auto self = fixture::song(1, {0});
    fixture::effect(self, 0, 1, 'B', 0);
    c.push_back({"jumps to its start",
                 fixture::bytes(self),
                 {},
                 255,
                 "while the opening scene waited for the next order position"});
    // Position 3 jumps back to 2: the opening's last card never sees two positions after it.
    auto back = fast_song(12);
    fixture::effect(back, 3, 10, 'B', 2);
    c.push_back({"order list jumps back",
                 fixture::bytes(back),
                 {},
                 255,
                 "mirl-kob.s3m does not fit the show"});
    // The second module too short for the tree scene, which waits for order position 4.
    c.push_back({"second module short",
                 {},
                 fixture::bytes(fast_song(2)),
                 255,
                 "mirl-vut.s3m does not fit the show: its music came back round twice while "
                 "the tree scene waited for order position 4"});
    // Skip markers, pattern breaks, a forward jump and tempo changes, every position reached.
    auto varied = fast_song(30);
    varied.orders.insert(varied.orders.begin() + 4, 254);
    fixture::effect(varied, 1, 40, 'C', 0);
    fixture::effect(varied, 3, 20, 'B', 4); // order 4 is the skip marker: on to pattern 4
    fixture::effect(varied, 5, 0, 'T', 200);
    fixture::effect(varied, 8, 10, 'A', 2);
    fixture::effect(varied, 12, 0, 'T', 255);
    auto second = fast_song(30);
    fixture::effect(second, 2, 50, 'C', 0);
    c.push_back({"every position reached", fixture::bytes(varied), fixture::bytes(second), 0, ""});
    return c;
}

TEST(MusicFit, WaitsTheMusicCannotEndStopTheRunAsAMusicError) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::string dir = show_folder("fit", c.first, c.second);
        auto r = test::run_program({"--headless"}, dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (*c.line) {
            EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

// A module that jumps back to its start on its second row: the same line and status 255 in
// each mode; `mode` is the mode's arguments, `dir` the show's folder with that module.
void expect_stops_as_a_music_error(const std::vector<std::string>& mode, const std::string& dir) {
    SCOPED_TRACE(mode[0]);
    auto r = test::run_program(mode, dir);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.rfind("zelkmirl: mirl-kob.s3m does not fit the show", 0), 0u) << r.err;
}

std::string self_jumping_show(const std::string& name) {
    auto self = fixture::song(1, {0});
    fixture::effect(self, 0, 1, 'B', 0);
    return show_folder(name, fixture::bytes(self), {});
}

// Headless and recording; the recording plays to where the show stopped.
TEST(MusicFit, EveryModeStopsTheSameWay) {
    std::string dir = self_jumping_show("modes");
    expect_stops_as_a_music_error({"--headless"}, dir);
    expect_stops_as_a_music_error({"--record", dir + "/x.mkv"}, dir);
    auto decoded =
        test::run_program({"-v", "error", "-nostdin", "-i", dir + "/x.mkv", "-f", "null", "-"}, dir,
                          "/usr/bin/ffmpeg");
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err, "");
}

// A window run the same way. A display refresh cannot be measured on a virtual display: a key
// answers the warning.
TEST(MusicFit, AWindowRunStopsTheSameWay) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    expect_stops_as_a_music_error({"--keys", "0:space"}, self_jumping_show("window"));
}

// Modules made outside the project (shipped by a Debian game's data package, when installed):
// one too short for the opening, and two long ones (skip markers, breaks, jumps, tempo changes)
// that play the show to its end.
TEST(MusicFit, RealWorldModules) {
    const std::string music = "/usr/share/pachi/music/";
    if (!fs::exists(music + "stage1.s3m") || !fs::exists(music + "menu.s3m") ||
        !fs::exists(music + "stage3.s3m"))
        GTEST_SKIP() << "no real-world modules here (the Debian package pachi-data has some)";
    auto file = [](const std::string& path) {
        std::string bytes = test::read_file(path);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    auto r =
        test::run_program({"--headless"}, show_folder("short", file(music + "stage1.s3m"), {}));
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("mirl-kob.s3m does not fit the show"), std::string::npos) << r.err;
    r = test::run_program(
        {"--headless"}, show_folder("long", file(music + "menu.s3m"), file(music + "stage3.s3m")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

} // namespace
