// Parts of the show: their options, the end on the clock, and the fade that ends their sound.
#include "platform/machine/clock.h"
#include "platform/machine/options.h"
#include "platform/machine/part.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Takes the arguments by value so that the pointers in argv refer to writable strings that live
// until parsing returns. The closing null is left out of the count, as in main: parse({}) passes a
// count of 1.
platform::ParseResult parse(std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>("zelkmirl")};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return platform::parse_options(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(PartOptions, AnEndAfterTheStartAndAPositiveDuration) {
    auto r = parse({"--scene", "disc", "--until", "greetings", "--duration", "2.5"});
    ASSERT_EQ(r.outcome, platform::ParseOutcome::run) << r.message;
    EXPECT_EQ(r.options.until, "greetings");
    EXPECT_EQ(*r.options.duration, 2.5);
    // An absent duration stays empty, so it can be told from a given number.
    EXPECT_FALSE(parse({}).options.duration);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The end must come strictly after the start: disc to disc is refused like the earlier tree,
    // and opening is refused even without --scene. In "5s" the number is good but the trailing
    // letter spoils it.
    for (const Case& c :
         {Case{{"--until", "opening"}, "after the one the show starts with"},
          Case{{"--scene", "disc", "--until", "tree"}, "(disc)"},
          Case{{"--scene", "disc", "--until", "disc"}, "(disc)"},
          Case{{"--until", "nowhere"}, "unknown scene nowhere"},
          Case{{"--duration", "0"}, "--duration wants"},
          Case{{"--duration", "-3"}, "--duration wants"},
          Case{{"--duration", "5s"}, "--duration wants"}, Case{{"--duration"}, "needs a value"}}) {
        auto bad = parse(c.args);
        EXPECT_EQ(bad.outcome, platform::ParseOutcome::exit_usage) << c.args.back();
        EXPECT_NE(bad.message.find(c.says), std::string::npos) << bad.message;
        EXPECT_EQ(bad.message.find('\n'), std::string::npos) << bad.message;
    }
}

// The end handler may not return; the tests leave it by an exception.
struct Ended {
    platform::Nanos at;
};

// --until and --duration together: the earlier end wins, either way round. Each run's sound is
// that of the run with only its winning end.
TEST(PartEnds, UntilWithDurationEndsAtTheEarlierEnd) {
    const std::string dir = test::temp_dir("until_duration");
    // Every run writes the same WAV path, so the bytes are read back before the next run replaces
    // them.
    const auto sound_of = [&](std::vector<std::string> ends) {
        const std::string wav = dir + "/part.wav";
        std::vector<std::string> args = {"--headless", "--scene", "disc", "--wav", wav};
        args.insert(args.end(), ends.begin(), ends.end());
        auto r = test::run_program(args);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda returns
        // a string.
        EXPECT_EQ(r.status, 0) << r.err;
        return test::read_file(wav);
    };
    const struct {
        const char* name;
        std::vector<std::string> both, winner;
    } cases[] = {
        // The disc lasts about 15.6 s.
        {"the scene first", {"--until", "greetings", "--duration", "20"}, {"--until", "greetings"}},
        {"the duration first", {"--until", "greetings", "--duration", "2"}, {"--duration", "2"}},
    };
    std::vector<size_t> sizes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string both = sound_of(c.both), winner = sound_of(c.winner);
        // A 44-byte header plus 44100 frames of 4 bytes: more than 176444 bytes.
        EXPECT_GT(both.size(), 44u + 44100 * 4) << "at least a second of sound";
        // Compared inside EXPECT_TRUE so that a mismatch prints two sizes instead of megabytes of
        // sound.
        EXPECT_TRUE(both == winner) << both.size() << " bytes, against " << winner.size();
        sizes.push_back(both.size());
    }
    // Shows that the two cases really ended at different places: about 7.8 times the sound is
    // expected, and 5 leaves room.
    EXPECT_GT(sizes[0], sizes[1] * 5) << "15.6 s against 2 s";
}

TEST(PartClock, VirtualTimeStopsExactlyAtTheEnd) {
    // The checks below use absolute times, so the clock has to begin at zero.
    platform::clock_reset_for_tests();
    platform::Nanos seen_to = 0;
    platform::clock_add_listener([&](platform::Nanos, platform::Nanos to) { seen_to = to; });
    platform::clock_set_end(1'000'000'000, [] { throw Ended{platform::clock_now()}; });
    platform::clock_sleep(600'000'000); // before the end: nothing happens
    EXPECT_EQ(platform::clock_now(), 600'000'000);
    try {
        // 600 ms + 600 ms would reach 1200 ms; the end at 1000 ms falls inside this sleep.
        platform::clock_sleep(600'000'000);
        ADD_FAILURE() << "the clock went past the end";
    } catch (const Ended& e) {
        EXPECT_EQ(e.at, 1'000'000'000);
        EXPECT_EQ(seen_to, 1'000'000'000); // the listeners saw time reach the end, no further
    }
    platform::clock_reset_for_tests();
}

TEST(PartClock, RealTimeEndsTheWaitThatCrossesTheEnd) {
    platform::clock_reset_for_tests();
    platform::clock_start(platform::ClockKind::real);
    // The end is an absolute time, so it is worked out from the clock after the real one has
    // started.
    platform::clock_set_end(platform::clock_now() + 50'000'000,
                            [] { throw Ended{platform::clock_now()}; });
    auto start = std::chrono::steady_clock::now();
    try {
        platform::clock_sleep(60'000'000'000); // a minute, cut short at the end
        ADD_FAILURE() << "the wait ran to its end";
    } catch (const Ended&) {
    }
    // A loose bound: far above the 50 ms expected, for slow machines, yet well below the full
    // minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    platform::clock_reset_for_tests();
}

TEST(PartFade, TheLastFramesRampDownToSilence) {
    for (size_t frames : {size_t{500}, size_t{10}}) {
        std::vector<float> s(2 * frames, 0.5f);
        platform::fade_out(s.data(), frames);
        // A buffer shorter than the fade is ramp from its first frame, and the loop over untouched
        // frames then runs zero times.
        size_t n = std::min(frames, platform::PART_FADE_FRAMES);
        for (size_t i = 0; i < frames - n; ++i) ASSERT_EQ(s[2 * i], 0.5f) << i;
        // Starts at the ramp's second frame because each is compared with the one before; with n
        // equal to frames, starting earlier would read before the buffer.
        for (size_t i = frames - n + 1; i < frames; ++i) {
            EXPECT_LT(s[2 * i], s[2 * i - 2]) << i;
            EXPECT_EQ(s[2 * i], s[2 * i + 1]) << i; // both channels alike
        }
        // Left sample of the last frame, s[18] for 10 frames; the loop has already matched the
        // right one to it.
        EXPECT_EQ(s[2 * frames - 2], 0.0f);
        if (n == platform::PART_FADE_FRAMES) {
            EXPECT_GT(s[2 * (frames - n)], 0.49f); // no step where the ramp begins
        }
    }
}

} // namespace
