// The system output through SDL (its file-writing driver stands in for a sound card): the
// audio thread renders the rows, and closing leaves no thread and no device behind.
#include "control/music_kit.h"
#include "music_fixtures.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_backends.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/audio_timeline.h"
#include "platform/machine/clock.h"
#include "platform/machine/keys.h"
#include "platform/machine/system.h"
#include "test_support.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

size_t thread_count() {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

class SystemOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    }
    void TearDown() override {
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
    }
};

TEST_F(SystemOutput, RendersRowsInItsThreadAndLeavesNothingWhenClosed) {
    auto data = fixture::bytes(fixture::song(1, {0}, 1, 250));
    platform::LoadError error;
    auto player = platform::ModulePlayer::load_memory(data, &error);
    ASSERT_TRUE(player);
    size_t threads = thread_count();
    {
        auto out = platform::make_system_output(44100);
        ASSERT_TRUE(out) << "SDL's disk driver should open";
        EXPECT_GT(thread_count(), threads) << "SDL's audio thread runs";
        out->play(player.get(), 0);
        // Wait (bounded) until the sound has got past a few rows.
        platform::RowTimeline::Cursor cursor;
        platform::RowStamp row;
        uint64_t last = 0;
        for (int i = 0; i < 400; ++i) {
            uint64_t now = out->sounding_sample();
            EXPECT_GE(now, last) << "the sounding sample never goes back";
            last = now;
            if (out->timeline.row_at(now, cursor, &row) && row.row >= 3) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GE(row.row, 3u);
        EXPECT_EQ(row.order, 0u);
        // Row 0 began where the first buffer after play() did; each row since lasts 441 frames.
        platform::RowTimeline::Cursor from_start;
        platform::RowStamp first;
        uint64_t begin = row.sample - 441 * uint64_t{row.row};
        ASSERT_TRUE(out->timeline.row_at(begin, from_start, &first));
        EXPECT_EQ(first.row, 0u);
        EXPECT_EQ(first.sample, begin);
        out->play(nullptr, 0);
    }
    EXPECT_EQ(thread_count(), threads);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

// Every way out of the program goes through the platform's shutdown: in a window run it stops
// the module, the audio thread and the device even when the show left the kit initialised.
TEST_F(SystemOutput, ShutdownOfAWindowRunLeavesNoSoundBehind) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    test::reset_machine();
    platform::Options o;
    o.scale = 1;
    ASSERT_TRUE(platform::platform_start(o));
    size_t threads = thread_count();
    std::string path = test::temp_dir("shutdown") + "/f.s3m";
    fixture::write_file(path, fixture::bytes(fixture::song(1, {0})));
    kit_set_defaults();
    int device = -1;
    kit_detect_device(&device);
    ASSERT_EQ(device, KIT_DEVICE_SYSTEM) << "SDL's disk driver stands in for a sound card";
    ASSERT_EQ(kit_init(), KIT_OK);
    Module* module = nullptr;
    ASSERT_EQ(kit_load_module(path.c_str(), &module), KIT_OK);
    ASSERT_EQ(kit_play_module(module), KIT_OK);
    EXPECT_GT(thread_count(), threads) << "SDL's audio thread runs";
    platform::platform_shutdown(); // what program_exit does before exit
    EXPECT_FALSE(platform::audio_is_open());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_LE(thread_count(), threads);
}

void press_in_window(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
    EXPECT_FALSE(key_waiting()) << "a viewer key is not the show's"; // the window reads it
}

// P in the window stops the clock the picture follows and the sound together, and a second P
// starts both again.
TEST_F(SystemOutput, PInTheWindowPausesPictureAndSoundAndResumesBoth) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    test::reset_machine();
    platform::Options o;
    o.scale = 1;
    ASSERT_TRUE(platform::platform_start(o));
    ASSERT_EQ(platform::clock_kind(), platform::ClockKind::real);
    std::string path = test::temp_dir("pause") + "/f.s3m";
    fixture::write_file(path, fixture::bytes(fixture::song(4, {0, 1, 2, 3}, 1, 250)));
    kit_set_defaults();
    int device = -1;
    kit_detect_device(&device);
    ASSERT_EQ(device, KIT_DEVICE_SYSTEM);
    ASSERT_EQ(kit_init(), KIT_OK);
    Module* module = nullptr;
    ASSERT_EQ(kit_load_module(path.c_str(), &module), KIT_OK);
    ASSERT_EQ(kit_play_module(module), KIT_OK);

    // Where the music and the clock are: a row every 10 ms.
    struct Moment {
        bool sounding = false;
        platform::SoundingRow row;
        platform::Nanos clock = 0;
    };
    const auto now = [] {
        Moment m;
        m.sounding = platform::audio_sounding_row(&m.row);
        m.clock = platform::clock_now();
        return m;
    };
    const auto moved = [](const Moment& from, const Moment& to) {
        return to.sounding && (to.row.order != from.row.order || to.row.row != from.row.row) &&
               to.clock != from.clock;
    };
    const auto wait_until_moved = [&](const Moment& from) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!moved(from, now()) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return moved(from, now());
    };
    ASSERT_TRUE(wait_until_moved(now())) << "the music plays";

    press_in_window(SDLK_p);
    EXPECT_TRUE(platform::clock_paused());
    const Moment paused = now();
    ASSERT_TRUE(paused.sounding);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // thirty rows' worth
    const Moment still = now();
    EXPECT_TRUE(still.sounding);
    EXPECT_EQ(still.clock, paused.clock) << "the frame clock stands";
    EXPECT_EQ(still.row.order, paused.row.order);
    EXPECT_EQ(still.row.row, paused.row.row) << "the sounding row stands";

    press_in_window(SDLK_p);
    EXPECT_FALSE(platform::clock_paused());
    EXPECT_TRUE(wait_until_moved(paused)) << "the music and the clock go on";
    platform::platform_shutdown();
}

TEST_F(SystemOutput, DummyDriverIsNoClockToPlayBy) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_FALSE(platform::system_output_available());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(SystemOutput, NoDriverFallsBackQuietly) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(platform::system_output_available());
    EXPECT_FALSE(platform::make_system_output(44100));
}

} // namespace
