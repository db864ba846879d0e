// The opening scene: echo phases and stills, each ending at a change of position, the last still
// fading from row 32 of the next position, and failed picture loads ending the show.
#include "assets/data_file.h"
#include "assets/pcx.h"
#include "control/music_kit.h"
#include "control/music_position.h"
#include "effects/tables.h"
#include "platform/machine/video.h"
#include "scenes/scenes.h"
#include "screen/screen.h"
#include "test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const DataRow OPENING_ROWS[9] = {OPENING_PIC_1, OPENING_PIC_2, OPENING_PIC_3,
                                 OPENING_PIC_4, OPENING_PIC_5, OPENING_PIC_6,
                                 OPENING_PIC_7, OPENING_PIC_8, OPENING_PIC_9};

// A 320x200 version-5 PCX filling [row.start, row.end): picture n is a block of value 40 + 20n
// on black, with a palette of its own (8-bit components, as a PCX stores them).
void write_fixture_picture(std::vector<uint8_t>& file, const DataRow& row, int n) {
    std::vector<uint8_t> pcx(128, 0);
    pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8;
    pcx[8] = 319 & 255, pcx[9] = 319 >> 8, pcx[10] = 199, pcx[65] = 1, pcx[66] = 320 & 255,
    pcx[67] = 320 >> 8;
    auto run = [&](int count, int value) {
        for (; count > 0; count -= 63) {
            pcx.push_back(static_cast<uint8_t>(0xC0 | std::min(count, 63)));
            pcx.push_back(static_cast<uint8_t>(value));
        }
    };
    for (int y = 0; y < 200; ++y) {
        if (y >= 60 + n && y < 140) {
            run(100 + n, 0);
            run(120, 40 + 20 * n);
            run(100 - n, 0);
        } else {
            run(320, 0);
        }
    }
    const size_t palette_at = static_cast<size_t>(row.end - 768);
    ASSERT_LE(row.start + pcx.size(), palette_at - 1);
    std::copy(pcx.begin(), pcx.end(), file.begin() + row.start);
    file[palette_at - 1] = 0x0C;
    for (int i = 0; i < 768; ++i)
        file[palette_at + i] = static_cast<uint8_t>(((i / 3 + 7 * n + i % 3) & 63) << 2);
}

// Writes "zelkmirl.dat" into a fresh folder with the opening pictures up to `last` (1..9).
std::string fixture_folder(int last) {
    std::string dir = test::temp_dir("opening");
    std::vector<uint8_t> file(static_cast<size_t>(OPENING_PIC_1.end), 0);
    for (int n = 1; n <= last; ++n) write_fixture_picture(file, OPENING_ROWS[n - 1], n);
    std::ofstream(dir + "/" + DATA_FILE_NAME, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    return dir;
}

// The virtual PC with the first module playing and what the scene needs from start-up.
void start_show(Module** module) {
    test::reset_machine();
    test::ensure_tables_and_back_buffer();
    int device = 0;
    ASSERT_EQ(kit_set_defaults(), KIT_OK);
    ASSERT_EQ(kit_detect_device(&device), KIT_OK);
    ASSERT_EQ(kit_init(), KIT_OK);
    ASSERT_EQ(kit_load_module(ZELKMIRL_DATA_DIR "/mirl-kob.s3m", module), KIT_OK);
    set_display_mode(0x13);
    ASSERT_EQ(kit_play_module(*module), KIT_OK);
}

void stop_show(Module* module) {
    kit_stop_module(module);
    kit_free_module(module);
    kit_close();
}

using test::InFolder;

// What the viewer saw, in order: frames (position and row the show had seen, the pixels for the
// first frame after palette work) and DAC uploads (their palettes).
struct SceneLog : platform::DisplaySink {
    struct Event {
        bool frame;
        uint32_t position, row;
        std::vector<uint8_t> data; // a frame's pixels, or a palette
    };
    std::vector<Event> events;
    void frame_copied(uint64_t) override {
        bool first = events.empty() || !events.back().frame;
        events.push_back({true, music_position, music_row,
                          first ? std::vector<uint8_t>(video_memory, video_memory + VIDEO_BYTES)
                                : std::vector<uint8_t>{}});
    }
    void dac_changed() override {
        events.push_back({false, music_position, music_row, std::vector<uint8_t>(dac, dac + 768)});
    }
};

// Runs of frames and of uploads, alternating.
struct Block {
    bool frames;
    std::vector<const SceneLog::Event*> events;
};
std::vector<Block> blocks(const SceneLog& log) {
    std::vector<Block> out;
    for (const auto& e : log.events) {
        if (out.empty() || out.back().frames != e.frame) out.push_back({e.frame, {}});
        out.back().events.push_back(&e);
    }
    return out;
}

bool is_palette(const SceneLog::Event* e, const Picture* p) {
    return std::memcmp(e->data.data(), p->palette->rgb, 768) == 0;
}
bool is_black(const SceneLog::Event* e) {
    return std::all_of(e->data.begin(), e->data.end(), [](uint8_t c) { return c == 0; });
}

// An echo frame by the rule: four copies of (pixel >> 2), offsets trunc(table x m / D) rounded
// down to a multiple of 256, the unmoving axis at 0, each copy clipped to its bounds.
std::vector<uint8_t> echo_frame(const Picture* p, const int32_t (&angles)[4], bool mx, bool my,
                                int m, int divisor) {
    std::vector<uint8_t> frame(FRAME_BYTES, 0);
    for (int i = 0; i < 4; ++i) {
        int dx =
            mx ? static_cast<int>(std::floor(cosine512[angles[i] % 360] * m / divisor / 256.0)) : 0;
        int dy =
            my ? static_cast<int>(std::floor(sine512[angles[i] % 360] * m / divisor / 256.0)) : 0;
        for (int r = std::max(dy, 0); r <= (dy >= 0 ? 198 : 199 + dy); ++r)
            for (int c = std::max(dx, 0); c <= (dx >= 0 ? 318 : 319 + dx); ++c)
                frame[r * 320 + c] = static_cast<uint8_t>(
                    frame[r * 320 + c] + (p->pixels[(r - dy) * 320 + c - dx] >> 2));
    }
    return frame;
}

TEST(Opening, EachStepEndsAtAChangeOfPosition) {
    InFolder folder(fixture_folder(9));
    Picture* pictures[9];
    for (int n = 0; n < 9; ++n) ASSERT_NE(pictures[n] = load_picture_row(OPENING_ROWS[n]), nullptr);
    Module* module = nullptr;
    start_show(&module);
    auto log = std::make_shared<SceneLog>();
    platform::display_add_sink(log);
    run_opening_scene();
    const uint32_t end_position = music_position;
    stop_show(module);

    std::vector<Block> b = blocks(*log);
    // Uploads: PIC_1's palette; then after each echo a flash (128 + 1) and the next palette;
    // after each still a fade (64) and the next palette; the last fade alone.
    const size_t burst_sizes[] = {1, 130, 130, 130, 65, 130, 65, 130, 65, 64};
    ASSERT_EQ(b.size(), 19u);
    for (size_t k = 0; k < 10; ++k) {
        ASSERT_FALSE(b[2 * k].frames);
        EXPECT_EQ(b[2 * k].events.size(), burst_sizes[k]) << "upload burst " << k;
    }
    const uint32_t p0 = b[1].events.front()->position;
    EXPECT_EQ(p0, 0u) << "the module starts with the scene";
    // Block 2k+1 shows position p0 + k throughout; the palette work after it starts at the
    // change (row 0 of the next position), the last fade at row 32 or later of p0 + 9.
    for (size_t k = 0; k < 9; ++k) {
        for (const auto* e : b[2 * k + 1].events)
            ASSERT_EQ(e->position, p0 + k) << "frames of step " << k;
        const auto* after = b[2 * k + 2].events.front();
        if (k < 8) {
            EXPECT_EQ(after->position, p0 + k + 1) << "step " << k;
            EXPECT_EQ(after->row, 0u) << "step " << k;
        } else {
            EXPECT_EQ(after->position, p0 + 9);
            EXPECT_GE(after->row, 32u);
        }
    }
    EXPECT_EQ(end_position, p0 + 10) << "the scene returns when the position after the fade begins";
    // Stills are one frame each: the picture itself.
    const int still_of_block[] = {7, 11, 15, 17}; // blocks of PIC_4, _6, _8, _9
    const int still_picture[] = {3, 5, 7, 8};
    for (int s = 0; s < 4; ++s) {
        const Block& still = b[static_cast<size_t>(still_of_block[s])];
        ASSERT_EQ(still.events.size(), 1u);
        EXPECT_EQ(0, std::memcmp(still.events[0]->data.data(), pictures[still_picture[s]]->pixels,
                                 FRAME_BYTES))
            << "still OPENING_PIC_" << still_picture[s] + 1;
    }

    // Palettes: each echo phase draws under its picture's palette, except the third, which
    // draws under PIC_2's until its own flash ends on PIC_3's.
    EXPECT_TRUE(is_palette(b[0].events[0], pictures[0]));
    const int echo_burst_before[] = {0, 2, 4, 8, 12}; // the upload burst before each echo
    const int echo_palette_shown[] = {0, 1, 1, 4, 6}; // whose palette the frames are under
    const int echo_picture[] = {0, 1, 2, 4, 6};
    for (int e = 0; e < 5; ++e) {
        EXPECT_TRUE(is_palette(b[static_cast<size_t>(echo_burst_before[e])].events.back(),
                               pictures[echo_palette_shown[e]]))
            << "echo " << e;
        const Block& flash = b[static_cast<size_t>(echo_burst_before[e] + 2)];
        EXPECT_TRUE(is_palette(flash.events[128], pictures[echo_picture[e]]))
            << "flash after echo " << e;
        EXPECT_TRUE(std::all_of(flash.events[127]->data.begin(), flash.events[127]->data.end(),
                                [](uint8_t c) { return c == 63; }))
            << "white before the colours return, echo " << e;
    }
    for (int k : {8, 12, 16, 18})
        EXPECT_TRUE(is_black(b[static_cast<size_t>(k)].events[63])) << "fade in burst " << k;

    // The angles carry over: the first frame of the second phase continues from the first.
    const auto frames_in = [&](size_t block) {
        return static_cast<int32_t>(b[block].events.size());
    };
    int32_t angles[4] = {0, 75, 145, 230};
    const int32_t speeds[4] = {1, 2, 1, 2};
    for (int i = 0; i < 4; ++i) angles[i] += speeds[i] * frames_in(1);
    const auto* second = b[3].events.front();
    EXPECT_EQ(second->data, echo_frame(pictures[1], angles, false, true,
                                       256 - static_cast<int>(second->row) * 4, 10));
    for (int i = 0; i < 4; ++i) angles[i] += speeds[i] * frames_in(3);
    const auto* third = b[5].events.front();
    EXPECT_EQ(third->data, echo_frame(pictures[2], angles, true, true,
                                      128 - static_cast<int>(third->row) * 2, 2));
}

// The reader says why a picture failed (on standard output, as the show's own messages go, after
// the lookup's line naming where it looked) and the scene ends the show with status 1, nothing
// more said.
TEST(OpeningDeathTest, AMissingFirstPictureEndsTheShowAsAFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = test::temp_dir("opening-empty");
    EXPECT_EXIT(
        {
            InFolder folder(dir);
            Module* module = nullptr;
            start_show(&module);
            std::fflush(stdout);
            ::dup2(2, 1);
            run_opening_scene();
            std::exit(0); // not reached: there is no data file
        },
        testing::ExitedWithCode(1),
        "^zelkmirl: zelkmirl\\.dat is in none of [^\n]* \\(reinstall the package: apt install "
        "--reinstall zelkmirl\\)\nCannot open input file zelkmirl\\.dat\\.\n$");
}

TEST(OpeningDeathTest, AMissingLaterPictureEndsTheShowAsAFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = fixture_folder(1);
    EXPECT_EXIT(
        {
            InFolder folder(dir);
            Module* module = nullptr;
            start_show(&module);
            std::fflush(stdout);
            ::dup2(2, 1);
            run_opening_scene();
            std::exit(0); // not reached: OPENING_PIC_2 cannot load
        },
        testing::ExitedWithCode(1), "^Not a PCX file!$");
}

} // namespace

namespace {

TEST(OpeningDeathTest, APictureWithoutPaletteEndsTheShowWithOneLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = fixture_folder(9);
    {
        std::fstream f(dir + "/" + DATA_FILE_NAME, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(OPENING_PIC_5.start + 1);
        f.put(4); // version 4: no palette to upload
    }
    EXPECT_EXIT(
        {
            InFolder folder(dir);
            Module* module = nullptr;
            start_show(&module);
            run_opening_scene();
            std::exit(0);
        },
        testing::ExitedWithCode(1),
        "^zelkmirl.dat: OPENING_PIC_5 has no palette \\(needs PCX version 5\\)\n$");
}

} // namespace
