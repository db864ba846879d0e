// The additive echo: clipping of shifted copies, wrapping sums, and phases timed by the music.
#include "effects/echo.h"

#include "assets/pcx.h"
#include "control/music_kit.h"
#include "control/music_position.h"
#include "effects/tables.h"
#include "platform/machine/video.h"
#include "screen/screen.h"
#include "test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Source column covered by destination column c for a copy shifted by d (the rule: a
// non-negative offset covers d..last-1, a negative one 0..last+d), or -1.
int covered_source(int c, int d, int size) {
    bool inside = d >= 0 ? c >= d && c <= size - 2 : c >= 0 && c <= size - 1 + d;
    return inside ? c - d : -1;
}

TEST(Echo, ShiftedCopiesClipToTheirBounds) {
    struct Case {
        int dx, dy;
    };
    std::vector<uint8_t> source(FRAME_BYTES);
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 320; ++c) source[r * 320 + c] = static_cast<uint8_t>(r * 7 + c * 3 + 1);
    for (Case k : {Case{0, 0}, Case{-5, 0}, Case{5, 0}, Case{0, -7}, Case{0, 7}, Case{3, -4},
                   Case{-319, -199}, Case{318, 198}, Case{-1, -1}, Case{1, 1}}) {
        // The block a frame lives in has 16 spare bytes; they must stay untouched.
        std::vector<uint8_t> frame(BACK_BUFFER_BYTES, 0);
        add_shifted_picture(k.dx, k.dy, frame.data(), source.data());
        for (int r = 0; r < 200; ++r)
            for (int c = 0; c < 320; ++c) {
                int sc = covered_source(c, k.dx, 320), sr = covered_source(r, k.dy, 200);
                int expected = sc >= 0 && sr >= 0 ? source[sr * 320 + sc] / 4 : 0;
                ASSERT_EQ(frame[r * 320 + c], expected)
                    << "dx " << k.dx << " dy " << k.dy << " at " << c << "," << r;
            }
        for (int i = FRAME_BYTES; i < BACK_BUFFER_BYTES; ++i) ASSERT_EQ(frame[i], 0);
    }
}

TEST(Echo, SumsWrapWithoutSaturation) {
    struct Case {
        uint8_t start, pixel;
        int copies;
        uint8_t expected;
    };
    for (Case k : {Case{0, 255, 4, 252}, Case{0, 3, 4, 0}, Case{200, 255, 1, 7},
                   Case{0, 128, 2, 64}, Case{255, 4, 1, 0}}) {
        std::vector<uint8_t> frame(FRAME_BYTES, k.start), source(FRAME_BYTES, k.pixel);
        for (int i = 0; i < k.copies; ++i) add_shifted_picture(0, 0, frame.data(), source.data());
        EXPECT_EQ(frame[100 * 320 + 100], k.expected)
            << int(k.start) << " + " << k.copies << " x " << int(k.pixel);
        EXPECT_EQ(frame[100 * 320 + 319], k.start) << "column 319 is not drawn";
    }
}

// A playing first module and a frame to draw into, for the phases.
struct EchoStage {
    Module* module = nullptr;
    Picture picture{};
    Palette palette{};
    std::vector<uint8_t> pixels = std::vector<uint8_t>(65536, 0);

    EchoStage() {
        test::reset_machine();
        test::ensure_tables_and_back_buffer();
        for (int i = 0; i < 768; ++i) palette.rgb[i] = static_cast<uint8_t>((i / 3) / 4);
        picture = Picture{5, 320, 200, &palette, pixels.data()};
        effect_picture = &picture;
        set_display_mode(0x13);
        int device = 0;
        EXPECT_EQ(kit_set_defaults(), KIT_OK);
        EXPECT_EQ(kit_detect_device(&device), KIT_OK);
        EXPECT_EQ(kit_init(), KIT_OK);
        EXPECT_EQ(kit_load_module(ZELKMIRL_DATA_DIR "/mirl-kob.s3m", &module), KIT_OK);
        EXPECT_EQ(kit_play_module(module), KIT_OK);
    }
    ~EchoStage() {
        kit_stop_module(module);
        kit_free_module(module);
        kit_close();
        effect_picture = nullptr;
    }
};

// Every frame of a phase as the display shows it, with the music the show saw when drawing it.
struct FrameLog : platform::DisplaySink {
    struct Frame {
        uint32_t position, row;
        uint64_t uploads_before;
        std::vector<uint8_t> pixels;
    };
    std::vector<Frame> frames;
    uint64_t uploads = 0;
    void frame_copied(uint64_t) override {
        frames.push_back({music_position, music_row, uploads,
                          std::vector<uint8_t>(video_memory, video_memory + VIDEO_BYTES)});
    }
    void dac_changed() override { ++uploads; }
};

// The frame the rule gives for a uniform source of value 4 (each copy adds 1) and these offsets.
std::vector<uint8_t> expected_frame(const int (&dx)[4], const int (&dy)[4]) {
    std::vector<uint8_t> frame(FRAME_BYTES, 0);
    for (int i = 0; i < 4; ++i)
        for (int r = 0; r < 200; ++r)
            for (int c = 0; c < 320; ++c)
                if (covered_source(c, dx[i], 320) >= 0 && covered_source(r, dy[i], 200) >= 0)
                    ++frame[r * 320 + c];
    return frame;
}

// The offset of one copy: trunc(table x radius / divisor), then down to the next multiple of 256.
int offset(int table, int m, int divisor) {
    return static_cast<int>(std::floor((table * m / divisor) / 256.0));
}

struct Phase {
    bool move_x, move_y;
    int amplitude, divisor;
};

TEST(Echo, PhasesMoveTheCopiesAndCarryTheirAngles) {
    EchoStage stage;
    std::fill(stage.pixels.begin(), stage.pixels.begin() + FRAME_BYTES, uint8_t{4});
    int32_t angles[4] = {0, 75, 145, 230};
    const int32_t speeds[4] = {1, 2, 1, 2};
    int32_t running[4] = {0, 75, 145, 230};
    for (Phase p :
         {Phase{true, false, 256, 10}, Phase{false, true, 256, 10}, Phase{true, true, 128, 2}}) {
        auto log = std::make_shared<FrameLog>();
        platform::display_add_sink(log);
        poll_music();
        const uint32_t start = music_position;
        run_echo_phase(angles, speeds, p.move_x, p.move_y, p.amplitude, p.divisor);
        ASSERT_FALSE(log->frames.empty());
        EXPECT_NE(music_position, start) << "a phase ends at a change of position";
        int dx[4] = {0, 0, 0, 0}, dy[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < log->frames.size(); ++k) {
            const auto& f = log->frames[k];
            ASSERT_EQ(f.position, start) << "frame " << k;
            ASSERT_EQ(f.uploads_before, 0u) << "no palette work inside a phase";
            int m = p.amplitude - static_cast<int>(f.row) * (p.amplitude / 64);
            for (int i = 0; i < 4; ++i) {
                if (p.move_x) dx[i] = offset(cosine512[running[i] % 360], m, p.divisor);
                if (p.move_y) dy[i] = offset(sine512[running[i] % 360], m, p.divisor);
                running[i] += speeds[i];
            }
            ASSERT_EQ(f.pixels, expected_frame(dx, dy)) << "frame " << k << " row " << f.row;
            if (!p.move_y) {
                ASSERT_EQ(f.pixels[199 * 320 + 5], 0)
                    << "row 199 is never drawn without vertical motion";
            }
        }
        for (int i = 0; i < 4; ++i) EXPECT_EQ(angles[i], running[i]) << "angle " << i;
        // The closing flash: 128 brightening uploads and the picture's palette again.
        EXPECT_EQ(log->uploads, 129u);
        EXPECT_EQ(0, std::memcmp(dac, stage.palette.rgb, 768));
    }
}

TEST(Echo, OffsetsStayWithinTheirSwing) {
    // Radius 256 over divisor 10 swings by -52..51; radius 128 over divisor 2 by -128..128.
    struct Case {
        int m, divisor, low, high;
    };
    EchoStage stage;
    for (Case k : {Case{256, 10, -52, 51}, Case{128, 2, -128, 128}}) {
        int low = 0, high = 0;
        for (int a = 0; a < 360; ++a) {
            low = std::min(
                {low, offset(cosine512[a], k.m, k.divisor), offset(sine512[a], k.m, k.divisor)});
            high = std::max(
                {high, offset(cosine512[a], k.m, k.divisor), offset(sine512[a], k.m, k.divisor)});
        }
        EXPECT_EQ(low, k.low);
        EXPECT_EQ(high, k.high);
    }
    EXPECT_EQ(offset(-512, 256, 10), -52) << "-13,107 moves toward minus infinity";
}

TEST(Echo, APositionChangeDuringTheFirstFrameEndsThePhase) {
    EchoStage stage;
    PlayStatus status{};
    do kit_get_play_status(&status);
    while (status.row != 63);
    // Hold the next frame tick until well after the pattern ends: the first frame spans it.
    const platform::Nanos tick = platform::clock_now() + 500'000'000;
    platform::clock_set_frame_rate(1e9 / static_cast<double>(tick));
    const uint32_t start = status.position;
    auto log = std::make_shared<FrameLog>();
    platform::display_add_sink(log);
    int32_t angles[4] = {0, 75, 145, 230};
    const int32_t speeds[4] = {1, 2, 1, 2};
    run_echo_phase(angles, speeds, 1, 1, 128, 2);
    EXPECT_EQ(log->frames.size(), 1u);
    EXPECT_EQ(music_position, start + 1);
    EXPECT_EQ(log->uploads, 129u) << "the flash follows the one frame";
    EXPECT_EQ(angles[0], 1);
    EXPECT_EQ(angles[3], 232);
}

} // namespace
