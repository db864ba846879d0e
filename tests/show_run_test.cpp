// The complete show, headless: all seven scenes in order, each at its order positions, the
// scroller's length from its text, the credits, the opening's pace, and Esc in the second
// module. These tests read one whole run that ctest's whole_show fixture makes per test run
// (tests/whole_show.cmake), so the show runs once for all of them.
#include "assets/data_file.h"
#include "test_support.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the fixture's run left: its status as ctest's script saw it, its output and its trace.
struct WholeRun {
    std::string status, out, err, trace;
};

const WholeRun& whole_run() {
    static const WholeRun run = [] {
        const std::string dir = ZELKMIRL_WHOLE_SHOW_DIR;
        WholeRun r;
        r.status = test::read_file(dir + "/status.txt");
        if (!r.status.empty() && r.status.back() == '\n') r.status.pop_back();
        r.out = test::read_file(dir + "/out.txt");
        r.err = test::read_file(dir + "/err.txt");
        r.trace = dir + "/trace.txt";
        return r;
    }();
    return run;
}

// Every test here starts by checking the run ended as a complete show does.
#define ASSERT_WHOLE_RUN_COMPLETE()                                                                \
    ASSERT_EQ(whole_run().status, "0")                                                             \
        << "the whole_show fixture's run (run these tests through ctest): " << whole_run().err

// Lines of the scroll text in the default data file.
int scroll_text_lines() {
    std::ifstream in(std::string(ZELKMIRL_DATA_DIR) + "/" + DATA_FILE_NAME, std::ios::binary);
    in.seekg(SCROLL_TEXT.start);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

const std::regex DEVICE_LINES(
    R"(^Using [^\n]+\n[^\n]+, using port [0-9A-F]+, IRQ -?\d+ and DMA -?\d+\nLoading music\n)");
const std::string LAST_CREDIT = "Thanks for watching.\n";

// The trace's module events in order: "event name" for each.
std::vector<std::string> module_events(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) {
        std::istringstream fields(line);
        std::string time, event, name;
        fields >> time >> event >> name;
        if (event.rfind("module_", 0) == 0) out.push_back(event + " " + name);
    }
    return out;
}

TEST(WholeShowRun, EndsWithCredits) {
    ASSERT_WHOLE_RUN_COMPLETE();
    const std::string& out = whole_run().out;
    EXPECT_TRUE(std::regex_search(out, DEVICE_LINES)) << out;
    ASSERT_GE(out.size(), LAST_CREDIT.size());
    EXPECT_EQ(out.substr(out.size() - LAST_CREDIT.size()), LAST_CREDIT) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3 + 10) << out;
    EXPECT_EQ(whole_run().err, "");
}

TEST(WholeShowRun, AllSevenScenesPlayInOrderOnTheirPositions) {
    ASSERT_WHOLE_RUN_COMPLETE();

    struct Scene {
        std::string name;
        uint32_t start_position;
        test::TraceLine start, end;
    };
    std::vector<Scene> scenes;
    for (auto [name, position] : {std::pair{"opening", 0u},
                                  {"objects", 10u},
                                  {"tree", 0u},
                                  {"slideshow", 13u},
                                  {"disc", 15u},
                                  {"greetings", 17u},
                                  {"scroller", 27u}})
        scenes.push_back({name, position, {}, {}});
    std::vector<std::string> order;
    bool first_module_stopped = false;
    // A scene_start line shows the position the show last saw (the scene before, or the first
    // module); a change found by the scene's own first poll, before its first frame, is where it
    // starts.
    Scene* just_started = nullptr;
    for (const auto& t : test::read_trace(whole_run().trace)) {
        if (just_started && t.event == "order" && t.frames == just_started->start.frames)
            just_started->start.position = t.position;
        just_started = nullptr;
        if (t.event == "module_stop" && t.name == "mirl-kob.s3m") first_module_stopped = true;
        for (Scene& s : scenes) {
            if (s.name != t.name) continue;
            if (t.event == "scene_start") {
                s.start = t, order.push_back(t.name), just_started = &s;
                EXPECT_EQ(first_module_stopped, s.name != "opening" && s.name != "objects")
                    << s.name;
            }
            if (t.event == "scene_end") s.end = t;
        }
    }
    ASSERT_EQ(order, (std::vector<std::string>{"opening", "objects", "tree", "slideshow", "disc",
                                               "greetings", "scroller"}));
    // Every scene but the slideshow (whose last fade runs on the frame it starts) draws frames.
    for (const Scene& s : scenes) {
        if (s.name != "slideshow") {
            EXPECT_GT(s.end.frames, s.start.frames) << "the " << s.name << " scene drew nothing";
        }
    }
    for (const Scene& s : scenes) EXPECT_EQ(s.start.position, s.start_position) << s.name;
    EXPECT_EQ(scenes[5].end.position, 27u) << "the greetings last ten positions";
    // Each scene ends on the position its music gives (the slideshow in its last row, 63).
    const uint32_t end_positions[6] = {10, 24, 13, 14, 17, 27};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(scenes[i].end.position, end_positions[i]) << scenes[i].name;
    EXPECT_EQ(scenes[3].end.row, 63u);
    // The scroller reads no music: a line every 24 frames, then 96 more.
    EXPECT_EQ(scenes[6].end.frames - scenes[6].start.frames,
              24u * (scroll_text_lines() + 1) - 1 + 96);
}

// The opening as the trace shows it: one echo phase or still per pattern, the stills drawn with
// one frame copy each, the last card faded out with none, the scene over at position 10.
TEST(WholeShowRun, OpeningMovesOnOncePerPattern) {
    ASSERT_WHOLE_RUN_COMPLETE();
    std::vector<unsigned long long> frames_at(11, 0);
    std::vector<bool> seen(11, false);
    bool ended = false;
    for (const auto& t : test::read_trace(whole_run().trace)) {
        if (t.event == "order" && t.position <= 10 && !seen[t.position]) {
            seen[t.position] = true;
            frames_at[t.position] = t.frames;
            EXPECT_EQ(t.row, 0u) << "position " << t.position;
        }
        if (t.event == "scene_end" && t.name == "opening") {
            ended = true;
            EXPECT_EQ(t.position, 10u);
            EXPECT_LE(t.row, 1u);
        }
    }
    ASSERT_TRUE(ended);
    for (unsigned p = 0; p < 10; ++p) {
        ASSERT_TRUE(seen[p + 1]) << p + 1;
        unsigned long long drawn = frames_at[p + 1] - frames_at[p];
        bool still = p == 3 || p == 5 || p == 7 || p == 8;
        if (p == 9)
            EXPECT_EQ(drawn, 0u) << "the last card is already on the display";
        else if (still)
            EXPECT_EQ(drawn, 1u) << "still at position " << p;
        else
            EXPECT_GT(drawn, 400u) << "echo phase at position " << p; // 70 frames a second
    }
}

// A full run that reaches the second module: the first is stopped and freed between the two,
// and Esc then stops and frees the second.
TEST(WholeShowRun, EscInTheSecondModule) {
    ASSERT_WHOLE_RUN_COMPLETE();
    const std::string full = whole_run().trace;
    const std::vector<std::string> complete = {
        "module_start mirl-kob.s3m", "module_stop mirl-kob.s3m", "module_free mirl-kob.s3m",
        "module_start mirl-vut.s3m", "module_stop mirl-vut.s3m", "module_free mirl-vut.s3m"};
    EXPECT_EQ(module_events(full), complete);

    auto starts = test::trace_lines(full, "module_start");
    ASSERT_EQ(starts.size(), 2u);
    double second = std::stod(starts[1]);
    std::string esc = std::to_string(second + 2.0) + ":esc";
    const std::string trace = test::temp_dir("esc2") + "/esc.txt";
    auto r = test::run_program({"--headless", "--trace", trace, "--keys", esc});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(Using [^\n]+\n[^\n]+\nLoading music\n)")))
        << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(module_events(trace), complete) << "Esc frees the second module";
    auto stopped = test::trace_lines(trace, "module_stop");
    auto ended = test::trace_lines(full, "module_stop");
    ASSERT_EQ(stopped.size(), 2u);
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_LT(std::stod(stopped[1]), std::stod(ended[1])) << "stopped before the show's end";
}

} // namespace
