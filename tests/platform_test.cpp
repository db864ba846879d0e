// Platform: frame-clock rule, the real clock's naps, key script and the never-hang rule, option
// parsing.
#include "platform/machine/clock.h"
#include "platform/machine/frame_sums.h"
#include "platform/machine/key_queue.h"
#include "platform/machine/keys.h"
#include "platform/machine/options.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(FrameClock, DividesTheRefreshToNearest70) {
    struct Case {
        double display, expect;
        bool locked;
    };
    for (Case c : {Case{60, 60, true}, Case{75, 75, true}, Case{120, 60, true}, Case{144, 72, true},
                   Case{240, 80, true}, Case{59.94, 59.94, true}, Case{60, 70.086, false},
                   Case{0, 70.086, true}}) {
        EXPECT_DOUBLE_EQ(platform::frame_clock_hz(c.display, c.locked), c.expect) << c.display;
    }
}

// A front end that must hand control back to its host (the browser) gets a real wait as naps,
// none of which runs past the wait's end.
TEST(RealClock, WaitsNapThroughTheFrontEndsNapper) {
    test::reset_machine();
    platform::clock_start(platform::ClockKind::real);
    struct Nap {
        platform::Nanos at, length;
    };
    std::vector<Nap> naps;
    platform::clock_set_napper([&](platform::Nanos d) {
        naps.push_back({platform::clock_now(), d});
        std::this_thread::sleep_for(std::chrono::nanoseconds(d));
    });
    platform::Nanos start = platform::clock_now();
    platform::clock_sleep(20'000'000);
    platform::Nanos end = platform::clock_now();
    platform::clock_reset_for_tests();
    EXPECT_GE(end - start, 20'000'000);
    ASSERT_FALSE(naps.empty());
    // The napper gets the whole wait at once (the browser's timers), not the native steps.
    EXPECT_GE(naps.front().length, 19'000'000);
    // No nap runs past the deadline (beyond the moments between the clock's reading and ours).
    for (const Nap& n : naps) {
        EXPECT_GT(n.length, 0);
        EXPECT_LE(n.at + n.length, start + 20'500'000);
    }
}

TEST(Keys, ScriptDeliversKeysAtTheirTimes) {
    test::reset_machine();
    std::string error;
    auto script = platform::parse_key_script("1.5:esc,0.5:space,2:a", &error);
    ASSERT_TRUE(script) << error;
    platform::keys_set_script(*script);
    EXPECT_FALSE(key_waiting());
    int scan = 0, ch = 0;
    ASSERT_TRUE(read_keystroke(&scan, &ch)); // blocks: the virtual clock moves to the key
    EXPECT_EQ(scan, 57);
    EXPECT_EQ(platform::clock_now(), 500'000'000);
    ASSERT_TRUE(read_keystroke(&scan, &ch));
    EXPECT_EQ(scan, 1);
    EXPECT_EQ(ch, 27);
    EXPECT_EQ(read_char_no_echo(), 'a');
    // Nothing left and no key source: a blocking read returns at once with "no key".
    auto before = platform::clock_now();
    EXPECT_FALSE(read_keystroke(&scan, &ch));
    EXPECT_EQ(read_char_no_echo(), -1);
    EXPECT_EQ(platform::clock_now(), before);
}

TEST(Keys, KeyTestCostsAPoll) {
    test::reset_machine();
    for (int i = 0; i < 20; ++i) key_waiting();
    EXPECT_EQ(platform::clock_now(), 20 * 50'000);
}

TEST(Keys, BadScripts) {
    for (const char* bad :
         {"esc", "1:", "x:esc", "-1:esc", "1:f13", "2:esc,", "inf:esc", "1e30:esc"}) {
        std::string error;
        EXPECT_FALSE(platform::parse_key_script(bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

platform::ParseResult parse(std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>("zelkmirl")};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return platform::parse_options(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(Options, ArgumentCountHandedToTheShow) {
    struct Case {
        std::vector<std::string> args;
        int show_argc;
    };
    for (const Case& c :
         {Case{{}, 1}, Case{{"--headless"}, 1}, Case{{"setup"}, 2},
          Case{{"--fps", "60", "x", "--headless", "y"}, 3}, Case{{"-s"}, 2},
          Case{{"--keys=1:esc", "/c"}, 2}, Case{{"--headless", "--", "--x", "y"}, 3}}) {
        auto r = parse(c.args);
        ASSERT_EQ(r.outcome, platform::ParseOutcome::run);
        EXPECT_EQ(r.options.show_argc, c.show_argc);
    }
    auto r = parse({"--fps", "0", "--headless", "--record-size", "640x480", "--frame-sums", "s"});
    EXPECT_TRUE(r.options.headless);
    EXPECT_EQ(*r.options.fps, 0);
    EXPECT_EQ(r.options.record_width, 640);
    EXPECT_EQ(r.options.frame_sums, "s");
}

// The published FNV-1a test values; the pixels come first, the DAC bytes after them.
TEST(FrameSums, AreFnv1aOfThePixelsThenTheDac) {
    struct Case {
        std::string pixels, dac;
        uint32_t sum;
    };
    for (const Case& c : {Case{"", "", 0x811c9dc5}, Case{"a", "", 0xe40c292c},
                          Case{"", "a", 0xe40c292c}, Case{"foo", "bar", 0xbf9cf968},
                          Case{"foobar", "", 0xbf9cf968}, Case{"fooba", "r", 0xbf9cf968}}) {
        auto bytes = [](const std::string& s) {
            return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        };
        EXPECT_EQ(platform::frame_sum(bytes(c.pixels), bytes(c.dac)), c.sum) << c.pixels << c.dac;
    }
}

TEST(Options, ErrorsAndHelp) {
    for (auto args : std::vector<std::vector<std::string>>{{"--bogus"},
                                                           {"--fps"},
                                                           {"--fps", "fast"},
                                                           {"--fps", "1e-300"},
                                                           {"--scale", "0"},
                                                           {"--record-size", "12"}}) {
        auto r = parse(args);
        EXPECT_EQ(r.outcome, platform::ParseOutcome::exit_usage) << args[0];
        EXPECT_NE(r.message.find("--help"), std::string::npos);
        EXPECT_EQ(r.message.find('\n'), std::string::npos) << "one line";
    }
    EXPECT_EQ(parse({"--help"}).outcome, platform::ParseOutcome::exit_success);
    EXPECT_NE(parse({"--version"}).message.find("zelkmirl"), std::string::npos);
}

} // namespace
