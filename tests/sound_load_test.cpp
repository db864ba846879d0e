// The sound path under load: a main flow stalled for 200 ms of sound (a slow scene frame) neither
// stops the sound nor leaves the position behind; without a usable sound device the show runs with
// no sound.
#include "music_fixtures.h"
#include "platform/audio/audio_backends.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/audio_timeline.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(SoundUnderLoad, AStalledMainFlowNeitherStopsTheSoundNorLeavesThePositionBehind) {
    const std::string file = test::temp_dir("stall") + "/sound.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1); // writes the device's samples, at the pace of a card
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    auto data = fixture::bytes(fixture::song(4, {0, 1, 2, 3}, 1, 250)); // a row every 10 ms
    platform::LoadError error;
    auto player = platform::ModulePlayer::load_memory(data, &error);
    ASSERT_TRUE(player);
    {
        auto out = platform::make_system_output(44100);
        ASSERT_TRUE(out);
        out->play(player.get(), 0);
        platform::PollReader poll;
        platform::RowTimeline::Cursor check;
        platform::RowStamp row, before, after;
        for (int stall = 0; stall < 4; ++stall) {
            // The slow frame: the main flow stands still, polling nothing, until the device has
            // been fed 200 ms more (however long a loaded machine takes to get there).
            const uint64_t rendered = out->rendered_end();
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (out->rendered_end() - rendered < 44100u * 200 / 1000 &&
                   std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The device went on being fed while the main flow stood still.
            ASSERT_GE(out->rendered_end() - rendered, 44100u * 200 / 1000);
            // The first poll after it names the row sounding now, not one from before.
            ASSERT_TRUE(out->timeline.row_at(out->sounding_sample_now(), check, &before));
            ASSERT_TRUE(platform::read_sounding_row(*out, poll, &row));
            ASSERT_TRUE(out->timeline.row_at(out->sounding_sample_now(), check, &after));
            EXPECT_TRUE(row.sample == before.sample || row.sample == after.sample)
                << "poll " << row.sample << ", sounding " << before.sample << ".." << after.sample;
        }
        out->play(nullptr, 0);
    }
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");

    // What the device played is the module without a gap: the same samples as one render.
    std::string written = test::read_file(file);
    std::vector<float> heard(written.size() / sizeof(float));
    std::memcpy(heard.data(), written.data(), heard.size() * sizeof(float));
    ASSERT_GE(heard.size(), 2u * 44100 * 700 / 1000);
    auto reference = platform::ModulePlayer::load_memory(data, &error);
    reference->start(0);
    platform::RowTimeline timeline;
    std::vector<float> rendered(heard.size());
    for (size_t at = 0; at < rendered.size(); at += 2 * 512) {
        const size_t n = std::min<size_t>(2 * 512, rendered.size() - at);
        reference->render(44100, at / 2, std::span<float>(rendered.data() + at, n), timeline);
    }
    size_t differing = 0;
    for (size_t i = 0; i < heard.size(); ++i) differing += heard[i] != rendered[i];
    EXPECT_EQ(differing, 0u) << "of " << heard.size();
}

TEST(SoundUnderLoad, ASoundDeviceThatCannotOpenMeansNoSound) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto r = test::run_program({"--keys", "0:space,0.5:esc"});
    ::unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("Using No Sound\n"), std::string::npos) << r.out;
}

} // namespace
