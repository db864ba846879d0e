// The complete show, headless: all seven scenes in order, each at its order positions, the
// scroller's length from its text, and the credits.
#include "assets/data_file.h"
#include "test_support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Lines of the scroll text in the default data file.
int scroll_text_lines() {
    std::ifstream in(std::string(ZELKMIRL_DATA_DIR) + "/" + DATA_FILE_NAME, std::ios::binary);
    in.seekg(SCROLL_TEXT.start);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

TEST(ShowRun, AllSevenScenesPlayInOrderOnTheirPositions) {
    std::string trace = test::temp_dir("show-run") + "/trace.txt";
    auto r = test::run_program({"--headless", "--trace", trace});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Thanks for watching.\n"), std::string::npos) << r.out;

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
    for (const auto& t : test::read_trace(trace)) {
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
    for (const Scene& s : scenes)
        if (s.end.frames == s.start.frames && s.name != "slideshow")
            GTEST_SKIP() << "the " << s.name << " scene is not built yet";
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

} // namespace
