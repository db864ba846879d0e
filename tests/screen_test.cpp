// Screen operations: flash and fade upload counts and costs, palettes kept, sprite clipping.
#include "screen/screen.h"

#include "platform/machine/clock.h"
#include "platform/machine/video.h"
#include "test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Every component stays within 0 to 63. As 7 and 64 share no factor, all 64 levels occur before
// the sequence repeats, and neighbouring components always differ.
Palette ramp() {
    Palette p;
    for (int i = 0; i < 768; ++i) p.rgb[i] = static_cast<uint8_t>((i * 7) % 64);
    return p;
}

TEST(Screen, FlashUploadCountsAndCost) {
    struct Case {
        uint8_t step;
        uint64_t uploads; // brightening uploads plus the restore
    };
    // The expected counts are 255 / step rounded up, plus one for the restore: 255 + 1, 128 + 1
    // and 85 + 1. They are compared as absolute totals, so each case begins on a reset machine.
    for (Case c : {Case{1, 256}, Case{2, 129}, Case{3, 86}}) {
        test::reset_machine();
        Palette p = ramp();
        Palette before = p;
        auto t0 = platform::clock_now();
        flash_palette(&p, c.step);
        EXPECT_EQ(video_dac_uploads(), c.uploads) << "step " << int(c.step);
        // Each upload is charged 0.8 ms and nothing else may move the clock: step 1 takes 256
        // uploads, or 204.8 ms.
        EXPECT_EQ(platform::clock_now() - t0, static_cast<platform::Nanos>(c.uploads) * 800'000);
        EXPECT_EQ(0, std::memcmp(before.rgb, p.rgb, 768)) << "caller's palette changed";
        EXPECT_EQ(0, std::memcmp(dac, p.rgb, 768)) << "flash must end on the caller's palette";
    }
}

TEST(Screen, FlashReachesWhite) {
    // 200 is outside the DAC's range: it is limited to 63 like the rest.
    for (uint8_t start : {uint8_t{0}, uint8_t{200}}) {
        test::reset_machine();
        Palette p;
        std::fill(std::begin(p.rgb), std::end(p.rgb), start);
        // Watch the DAC after the 63rd upload: every component is 63 by then.
        struct Watch : platform::DisplaySink {
            int uploads = 0;
            bool white = false;
            void dac_changed() override {
                if (++uploads == 63)
                    white = std::all_of(dac, dac + 768, [](uint8_t c) { return c == 63; });
            }
        };
        auto watch = std::make_shared<Watch>();
        platform::display_add_sink(watch);
        flash_palette(&p, 2);
        EXPECT_TRUE(watch->white) << int(start);
    }
}

TEST(Screen, FadeToBlack) {
    for (uint8_t delay_ms : {uint8_t{0}, uint8_t{8}}) {
        test::reset_machine();
        Palette p = ramp();
        Palette before = p;
        auto t0 = platform::clock_now();
        fade_to_black(&p, delay_ms);
        EXPECT_EQ(video_dac_uploads(), 64u);
        EXPECT_EQ(platform::clock_now() - t0, 64 * (800'000 + delay_ms * 1'000'000LL));
        EXPECT_TRUE(std::all_of(dac, dac + 768, [](uint8_t c) { return c == 0; }));
        EXPECT_EQ(0, std::memcmp(before.rgb, p.rgb, 768));
    }
}

TEST(Screen, SpriteClipsAndKeepsTransparentPixels) {
    struct Case {
        int x, y, w, h;
    };
    for (Case c : {Case{0, 5, 4, 3}, Case{5, 0, 4, 3}, Case{317, 197, 6, 6}, Case{-3, -2, 5, 5},
                   Case{100, 100, 3, 3}}) {
        // The 64 extra bytes catch writes beyond the last row, and 0xEE marks pixels that were
        // never drawn. The sprites have at most 36 pixels, so no sprite value can equal the
        // marker.
        std::vector<uint8_t> target(64000 + 64, 0xEE);
        std::vector<uint8_t> sprite(static_cast<size_t>(c.w * c.h));
        for (size_t i = 0; i < sprite.size(); ++i)
            sprite[i] = i % 3 == 1 ? 0 : static_cast<uint8_t>(i + 1);
        draw_sprite(c.x, c.y, c.w, c.h, sprite.data(), target.data());
        for (int row = 0; row < 200; ++row)
            for (int col = 0; col < 320; ++col) {
                int sx = col - c.x, sy = row - c.y;
                bool inside = sx >= 0 && sx < c.w && sy >= 0 && sy < c.h;
                uint8_t s = inside ? sprite[static_cast<size_t>(sy * c.w + sx)] : 0;
                // Row 0 and column 0 of the screen are never drawn, even where the sprite covers
                // them: the one at (0, 5) loses its first column, and the one at (5, 0) its first
                // row. Zero pixels leave the target alone.
                bool drawn = inside && col > 0 && row > 0 && s != 0;
                ASSERT_EQ(target[static_cast<size_t>(row * 320 + col)], drawn ? s : 0xEE)
                    << "sprite at " << c.x << "," << c.y << " pixel " << col << "," << row;
            }
        for (size_t i = 64000; i < target.size(); ++i)
            ASSERT_EQ(target[i], 0xEE) << "wrote past the frame";
    }
}

TEST(Screen, CopyToDisplayWaitsForTheFrameClock) {
    test::reset_machine();
    std::vector<uint8_t> frame(64000, 7);
    copy_to_display(frame.data());
    copy_to_display(frame.data());
    EXPECT_EQ(video_frames_copied(), 2u);
    EXPECT_EQ(platform::clock_now(), platform::clock_tick_time(2));
    EXPECT_EQ(video_memory[63999], 7);
    // 20 ms runs past tick 3 but not tick 4, so the copy waits for tick 4 and doesn't make up for
    // the missed one.
    platform::clock_charge(20'000'000); // a slow frame misses a tick: the next one is after now
    copy_to_display(frame.data());
    EXPECT_EQ(platform::clock_now(), platform::clock_tick_time(4));
}

// Memory and DAC are filled with nonzero values first, so that the zeros found afterwards must
// come from the mode set.
TEST(Screen, ModeSetClearsMemoryAndPalette) {
    test::reset_machine();
    Palette p = ramp();
    set_palette(&p);
    std::memset(video_memory, 9, 64000);
    set_display_mode(0x13);
    EXPECT_TRUE(std::all_of(video_memory, video_memory + 64000, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(dac, dac + 768, [](uint8_t v) { return v == 0; }));
}

} // namespace
