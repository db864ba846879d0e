// Slideshow scene: flashes on the rows, each picture drawn after its flash, the fade, failures.
#include "assets/pcx.h"
#include "control/music_kit.h"
#include "control/music_position.h"
#include "platform/machine/video.h"
#include "scenes/scenes.h"
#include "screen/screen.h"
#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Frame = std::vector<uint8_t>;

const std::string DATA_PATH = std::string(ZELKMIRL_DATA_DIR) + "/" + DATA_FILE_NAME;

using test::InFolder;

// The second module playing from the slideshow's order position, display in mode 13h.
Module* start_music() {
    test::reset_machine();
    Module* module = nullptr;
    int device = 0;
    EXPECT_EQ(kit_set_defaults(), KIT_OK);
    EXPECT_EQ(kit_detect_device(&device), KIT_OK);
    EXPECT_EQ(kit_init(), KIT_OK);
    EXPECT_EQ(kit_load_module(ZELKMIRL_DATA_DIR "/mirl-vut.s3m", &module), KIT_OK);
    set_display_mode(0x13);
    EXPECT_EQ(kit_play_module_from(module, 13), KIT_OK);
    return module;
}

void stop_music(Module* module) {
    kit_stop_module(module);
    kit_free_module(module);
    kit_close();
}

// Each flash as the viewer sees it: the row the show had seen when the screen went white, and
// what display memory held then.
struct FlashLog : platform::DisplaySink {
    struct Flash {
        uint32_t row;
        Frame screen;
    };
    std::vector<Flash> flashes;
    std::vector<std::vector<uint8_t>> uploads;
    bool white = false;
    void dac_changed() override {
        uploads.emplace_back(dac, dac + 768);
        bool now = std::all_of(dac, dac + 768, [](uint8_t c) { return c == 63; });
        if (now && !white)
            flashes.push_back({music_row, Frame(video_memory, video_memory + 64000)});
        white = now;
    }
};

Picture* load_row(const DataRow& row) {
    return load_picture(DATA_PATH.c_str(), row.start, row.end);
}

// The background with the first `count` pictures drawn where they pop on: zero is transparent,
// and column 0 and row 0 are never drawn.
Frame expected_screen(int count) {
    struct Placed {
        const DataRow& row;
        int x, y;
    };
    const Placed placed[] = {{SLIDE_SPRITE_1, 10, 10},
                             {SLIDE_SPRITE_2, 80, 55},
                             {SLIDE_SPRITE_3, 200, 30},
                             {SLIDE_SPRITE_4, 120, 100}};
    Picture* background = load_row(SLIDE_BACKGROUND);
    Frame frame(background->pixels, background->pixels + 64000);
    for (int i = 0; i < count; ++i) {
        Picture* s = load_row(placed[i].row);
        for (int sy = 0; sy < s->height; ++sy)
            for (int sx = 0; sx < s->width; ++sx) {
                int x = placed[i].x + sx, y = placed[i].y + sy;
                uint8_t v = s->pixels[sy * s->width + sx];
                if (v && x > 0 && x < 320 && y > 0 && y < 200) frame[y * 320 + x] = v;
            }
    }
    return frame;
}

TEST(Slideshow, FlashesOnTheRowsAndDrawsEachPictureAfterItsFlash) {
    InFolder folder(ZELKMIRL_DATA_DIR);
    Module* module = start_music();
    auto log = std::make_shared<FlashLog>();
    platform::display_add_sink(log);
    run_slideshow_scene();
    stop_music(module);

    ASSERT_EQ(log->flashes.size(), 5u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(log->flashes[i].row % 16, 0u) << "flash " << i + 1;
    EXPECT_EQ(log->flashes[3].row, 0u) << "the fourth picture comes on a pattern's first row";
    EXPECT_EQ(log->flashes[4].row, 63u) << "the last flash is on a pattern's last row";
    // Each flash whitens the screen as it was: the picture it announces is not there yet.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(log->flashes[i].screen == expected_screen(i)) << "flash " << i + 1;
    EXPECT_TRUE(Frame(video_memory, video_memory + 64000) == expected_screen(4));

    // First upload: the background's palette; last: all black after the fade.
    Picture* background = load_row(SLIDE_BACKGROUND);
    ASSERT_FALSE(log->uploads.empty());
    EXPECT_TRUE(std::equal(log->uploads.front().begin(), log->uploads.front().end(),
                           background->palette->rgb));
    EXPECT_TRUE(std::all_of(dac, dac + 768, [](uint8_t c) { return c == 0; }));
}

TEST(Slideshow, RunsToItsLastRowWithEscPressedAndLeavesEscToTheNextScene) {
    // Esc at 2 s, long before the slideshow is over: the slideshow does not look at keys.
    std::string trace = test::temp_dir("slideshow-trace") + "/trace.txt";
    auto r = test::run_program(
        {"--headless", "--scene", "slideshow", "--keys", "2:esc", "--trace", trace});
    EXPECT_EQ(r.status, 1) << r.err;
    std::istringstream lines(test::read_file(trace));
    std::string line;
    std::vector<std::vector<std::string>> events; // event, name, position, row, frames
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        if (f.size() == 6 && f[1] != "order") events.push_back({f[1], f[2], f[3], f[4], f[5]});
    }
    auto at = [&](const std::string& event, const std::string& name) {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i][0] == event && events[i][1] == name) return i;
        return events.size();
    };
    size_t end = at("scene_end", "slideshow");
    ASSERT_LT(end, events.size());
    // Four pictures on rows 0/16/32 of position 13 and row 0 of 14, the last flash on row 63.
    EXPECT_EQ(events[end][2], "14");
    EXPECT_EQ(events[end][3], "63");
    EXPECT_EQ(events[end][4], "1") << "one copy to the display; the rest goes straight in";
    EXPECT_LT(end, at("scene_start", "disc"));
    EXPECT_LT(at("scene_start", "disc"), at("module_stop", "mirl-vut.s3m"));
}

// A copy of the built data file with one change, in a folder of its own.
std::string patched_folder(const char* name, int32_t at, uint8_t value) {
    std::string dir = test::temp_dir(name);
    std::string bytes = test::read_file(DATA_PATH);
    bytes[static_cast<size_t>(at)] = static_cast<char>(value);
    std::ofstream(dir + "/" + DATA_FILE_NAME, std::ios::binary) << bytes;
    return dir;
}

TEST(SlideshowDeathTest, APictureThatCannotBeShownEndsTheShowWithItsMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::string dir;
        const char* message;
    };
    const Case cases[] = {
        {test::temp_dir("slideshow-empty"), "Cannot open input file zelkmirl\\.dat\\."},
        {patched_folder("slideshow-sprite2", SLIDE_SPRITE_2.start, 0), "Not a PCX file!"},
        // Version 4: the background has no palette to show it with.
        {patched_folder("slideshow-v4", SLIDE_BACKGROUND.start + 1, 4),
         "SLIDE_BACKGROUND has no palette \\(needs PCX version 5\\)"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                ::dup2(2, 1); // the loader's message goes to standard output
                InFolder folder(c.dir);
                Module* module = start_music();
                run_slideshow_scene();
                stop_music(module);
                std::exit(0);
            },
            testing::ExitedWithCode(1), c.message);
    }
}

} // namespace
