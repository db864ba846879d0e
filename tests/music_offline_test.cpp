// The offline renderer on the main flow and on its own thread: the same samples to the taps and
// the same rows to the show's polls at the same clock times.
#include "music_fixtures.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_backends.h"
#include "platform/audio/audio_output.h"
#include "platform/machine/clock.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Heard {
    std::vector<float> samples;
    std::vector<platform::RowStamp> rows; // one answer per poll
    std::vector<uint64_t> sounding;
};

// A run of polls and clock advances over two modules; what the taps and polls saw.
Heard run(platform::OfflineRender how, platform::ModulePlayer& first,
          platform::ModulePlayer& second) {
    test::reset_machine();
    platform::audio_reset_for_tests();
    Heard heard;
    platform::audio_add_tap(
        [&](const float* s, size_t n) { heard.samples.insert(heard.samples.end(), s, s + 2 * n); });
    platform::clock_sleep(123'456'789); // silence before the output opens is delivered too
    {
        auto out = platform::make_offline_output(44100, nullptr, how);
        platform::PollReader reader;
        auto poll = [&] {
            platform::RowStamp row;
            if (!platform::read_sounding_row(*out, reader, &row)) row = {~0ull, 0, 0, 0, 0, 0};
            heard.rows.push_back(row);
            heard.sounding.push_back(out->sounding_sample_now());
        };
        auto frames = [&](int count) {
            for (int i = 0; i < count; ++i) {
                for (int k = 0; k < 7; ++k) {
                    platform::clock_charge(platform::POLL_COST);
                    poll();
                }
                platform::clock_wait_frame();
                poll();
            }
        };
        out->play(&first, 0);
        poll(); // at once, before anything has been rendered past the start
        frames(300);
        // A long wait passes more than the renderer holds ahead, and more rows than the
        // timeline held before it grew.
        platform::clock_sleep(25'000'000'000);
        poll();
        frames(50);
        out->play(&second, 1);
        frames(200);
        out->play(nullptr, 0);
        frames(20);
        out->play(&first, 2);
        frames(20);
    } // closing delivers the sound up to the clock
    platform::audio_reset_for_tests();
    return heard;
}

TEST(OfflineRender, OnItsOwnThreadItGivesWhatItGivesOnTheMainFlow) {
    // Rows as short as a module can make them (one tick at tempo 255), and a slower one.
    auto fast = fixture::bytes(fixture::song(2, {0, 1, 0}, 1, 255));
    auto slow = fixture::bytes(fixture::song(2, {1, 0, 1}, 3, 90));
    platform::LoadError error;
    auto a1 = platform::ModulePlayer::load_memory(fast, &error);
    auto b1 = platform::ModulePlayer::load_memory(slow, &error);
    auto a2 = platform::ModulePlayer::load_memory(fast, &error);
    auto b2 = platform::ModulePlayer::load_memory(slow, &error);
    ASSERT_TRUE(a1 && b1 && a2 && b2);

    Heard in_step = run(platform::OfflineRender::in_step, *a1, *b1);
    Heard ahead = run(platform::OfflineRender::ahead, *a2, *b2);

    ASSERT_GT(in_step.samples.size(), 2u * 44100 * 30);
    EXPECT_EQ(in_step.samples.size(), ahead.samples.size());
    EXPECT_TRUE(in_step.samples.size() == ahead.samples.size() &&
                std::memcmp(in_step.samples.data(), ahead.samples.data(),
                            in_step.samples.size() * sizeof(float)) == 0)
        << "the same samples";
    EXPECT_EQ(in_step.sounding, ahead.sounding);
    ASSERT_EQ(in_step.rows.size(), ahead.rows.size());
    size_t rows_seen = 0;
    for (size_t i = 0; i < in_step.rows.size(); ++i) {
        const auto &x = in_step.rows[i], &y = ahead.rows[i];
        ASSERT_TRUE(x.sample == y.sample && x.order == y.order && x.pattern == y.pattern &&
                    x.row == y.row && x.speed == y.speed && x.tempo == y.tempo)
            << "poll " << i << ": row " << x.order << "/" << x.row << " at " << x.sample
            << " against " << y.order << "/" << y.row << " at " << y.sample;
        if (x.sample != ~0ull) ++rows_seen;
    }
    EXPECT_GT(rows_seen, in_step.rows.size() / 2) << "the polls found rows";
}

// A test's death test forks the program with the renderer running: the child, which has no
// renderer thread, still plays on (in silence) and closes without waiting for it.
TEST(OfflineRender, AForkedChildClosesItWithoutTheRenderer) {
    test::reset_machine();
    platform::audio_reset_for_tests();
    auto song = fixture::bytes(fixture::song(2, {0, 1}, 1, 255));
    platform::LoadError error;
    auto player = platform::ModulePlayer::load_memory(song, &error);
    ASSERT_TRUE(player);
    auto out = platform::make_offline_output(44100, nullptr, platform::OfflineRender::ahead);
    out->play(player.get(), 0);
    platform::clock_sleep(2'000'000'000);
    EXPECT_EXIT(
        {
            platform::clock_sleep(30'000'000'000); // past what the renderer held
            out->sounding_sample();
            out->play(player.get(), 1);
            platform::clock_sleep(1'000'000'000);
            out.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    out.reset();
    platform::audio_reset_for_tests();
}

} // namespace
