// The demo sequence end to end, headless: the setup rule, refresh warning, Esc in each module,
// and the music-kit failures (the complete run: show_run_test.cpp).
#include "test_support.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string DATA = ZELKMIRL_DATA_DIR;
const std::regex DEVICE_LINES(
    R"(^Using [^\n]+\n[^\n]+, using port [0-9A-F]+, IRQ -?\d+ and DMA -?\d+\nLoading music\n)");
const std::string WARNING =
    "Warning! Unable to synchronize to display refresh!\n"
    "This can lead to problems in music output and flickering.\n"
    "This usually happens only when running under Windows 95 - please consider\n"
    "running DOS programs in DOS instead.\n"
    "Press Esc to quit or any other key to continue\n";
const std::string LAST_CREDIT = "Thanks for watching.\n";

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

size_t count_lines(const std::string& s) {
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// A folder holding copies of the default content, minus or plus what a case changes.
std::string content_copy(const std::string& name) {
    std::string dir = test::temp_dir(name);
    for (const char* f : {"zelkmirl.dat", "mirl-kob.s3m", "mirl-vut.s3m"})
        fs::copy_file(DATA + "/" + f, dir + "/" + f);
    return dir;
}

// A show argument opens the setup screen, which accepts its default without a terminal; the
// show then runs to its credits (the whole show's run without it: show_run_test.cpp).
TEST(Sequence, SetupAcceptsItsDefaultWithoutATerminal) {
    auto r = test::run_program({"--headless", "setup", "--scene", "scroller"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, DEVICE_LINES)) << r.out;
    EXPECT_TRUE(ends_with(r.out, LAST_CREDIT)) << r.out;
    EXPECT_EQ(count_lines(r.out), 3u + 10u) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(Sequence, RefreshWarning) {
    auto esc = test::run_program({"--headless", "--nosync", "--keys", "0:esc"});
    EXPECT_EQ(esc.status, 0);
    EXPECT_EQ(esc.out, WARNING);
    EXPECT_EQ(esc.err, "");

    auto other =
        test::run_program({"--headless", "--nosync", "--keys", "0:space", "--scene", "scroller"});
    EXPECT_EQ(other.status, 0) << other.err;
    ASSERT_EQ(other.out.compare(0, WARNING.size(), WARNING), 0) << other.out;
    EXPECT_TRUE(std::regex_search(other.out.substr(WARNING.size()), DEVICE_LINES));
    EXPECT_TRUE(ends_with(other.out, LAST_CREDIT));
}

TEST(Sequence, EscStopsTheActiveModule) {
    struct Case {
        std::vector<std::string> args;
        std::string module;
        size_t scenes_ended; // before Esc: the scene it lands in never ends
    };
    // The slideshow lasts about 15.6 s: Esc at 20 s lands in the disc after it.
    for (const Case& c : {Case{{"--keys", "4:esc"}, "mirl-kob.s3m", 0},
                          Case{{"--scene", "disc", "--keys", "3:esc"}, "mirl-vut.s3m", 0},
                          Case{{"--scene", "slideshow", "--keys", "20:esc"}, "mirl-vut.s3m", 1}}) {
        std::string trace = test::temp_dir("esc") + "/trace.txt";
        std::vector<std::string> args{"--headless", "--trace", trace};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = test::run_program(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(Using [^\n]+\n[^\n]+\nLoading music\n)")))
            << r.out;
        EXPECT_EQ(r.err, "");
        auto stops = test::trace_lines(trace, "module_stop");
        ASSERT_EQ(stops.size(), 1u) << test::read_file(trace);
        EXPECT_NE(stops[0].find(c.module), std::string::npos) << stops[0];
        // The last module freed is the one Esc stopped (a later scene's start frees the first).
        auto frees = test::trace_lines(trace, "module_free");
        ASSERT_FALSE(frees.empty()) << test::read_file(trace);
        EXPECT_NE(frees.back().find(c.module), std::string::npos) << frees.back();
        EXPECT_EQ(test::trace_lines(trace, "scene_end").size(), c.scenes_ended);
    }
}

TEST(Sequence, MusicKitFailuresExit255) {
    struct Case {
        std::string file;    // the module to spoil
        std::string content; // empty: delete it
        bool remove;
        std::vector<std::string> extra;
        std::string message;
    };
    const std::string junk = "This is not a module at all, just some text.";
    for (const Case& c :
         {Case{"mirl-kob.s3m", "", true, {}, "File does not exist"},
          Case{"mirl-kob.s3m", "", false, {}, "Invalid module file"},
          Case{"mirl-kob.s3m", junk, false, {}, "Invalid module file"},
          Case{"mirl-vut.s3m", "", true, {"--scene", "scroller"}, "File does not exist"},
          Case{"mirl-vut.s3m", junk, false, {"--scene", "scroller"}, "Invalid module file"}}) {
        std::string dir = content_copy("kit");
        fs::remove(dir + "/" + c.file);
        if (!c.remove) std::ofstream(dir + "/" + c.file, std::ios::binary) << c.content;
        std::vector<std::string> args{"--headless"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = test::run_program(args, dir);
        EXPECT_EQ(r.status, 255) << c.file << " " << c.message;
        std::string err = r.err;
        if (c.remove) { // first the one line naming the folders searched
            EXPECT_TRUE(err.starts_with("zelkmirl: " + c.file + " is in none of ")) << err;
            err.erase(0, err.find('\n') + 1);
        }
        // A module that was there and is bad is named after the kit's line.
        EXPECT_EQ(err, "MIDAS Error: " + c.message + "\n" +
                           (c.remove ? ""
                                     : "zelkmirl: the show's data came from " + dir + "/" + c.file +
                                           "\n"));
        EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(Using [^\n]+\n[^\n]+\nLoading music\n)")))
            << r.out;
    }
}

TEST(Sequence, StartupTextureThatIsNoPictureExits1) {
    std::string dir = content_copy("texture");
    {
        std::fstream f(dir + "/zelkmirl.dat", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(1007315); // the start-up texture's first header byte
        f.put('\0');
    }
    auto r = test::run_program({"--headless"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(
        r.out, std::regex(R"(Using [^\n]+\n[^\n]+\nLoading music\nNot a PCX file!)")))
        << r.out;
    // On a line of its own, after the show's message that ends without one.
    EXPECT_EQ(r.err, "\nzelkmirl: the show's data came from " + dir + "/zelkmirl.dat\n");
}

TEST(Sequence, BadOptionsExit2) {
    for (auto args : std::vector<std::vector<std::string>>{{"--bogus"}, {"--scene", "intro"}}) {
        auto r = test::run_program(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(count_lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos);
    }
}

// --help and --version print on standard output and end the run at once, successfully.
TEST(Sequence, HelpAndVersionPrintAndExit0) {
    auto help = test::run_program({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: zelkmirl [OPTION]...", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  --fps N "), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    auto version = test::run_program({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "zelkmirl " ZELKMIRL_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// The frame clock: --fps 0 never waits for a frame (the scroller's show time is its polls and
// uploads alone), 1000 is the fastest rate that still waits, and above it the option is refused.
TEST(Sequence, FpsZeroNeverWaitsAndAboveAThousandIsRefused) {
    struct Scroller {
        double seconds = -1;
        unsigned long long frames = 0;
    };
    const auto scroller = [](const std::string& fps) {
        std::string trace = test::temp_dir("fps") + "/trace.txt";
        auto r = test::run_program(
            {"--headless", "--fps", fps, "--scene", "scroller", "--trace", trace});
        EXPECT_EQ(r.status, 0) << fps << ": " << r.err;
        Scroller s;
        double start = -1;
        for (const auto& t : test::read_trace(trace)) {
            if (t.event == "scene_start" && t.name == "scroller") start = t.time;
            if (t.event == "scene_end" && t.name == "scroller" && start >= 0)
                s.seconds = t.time - start, s.frames = t.frames;
        }
        EXPECT_GT(s.frames, 1000u) << fps;
        return s;
    };
    const Scroller at_1000 = scroller("1000"), never = scroller("0");
    EXPECT_EQ(never.frames, at_1000.frames);
    EXPECT_GE(never.seconds, 0);
    // At 1000 Hz the frames add most of a millisecond each; at 0 they add nothing.
    EXPECT_GT(at_1000.seconds - never.seconds, 0.5 * static_cast<double>(at_1000.frames) / 1000)
        << "0 Hz: " << never.seconds << " s, 1000 Hz: " << at_1000.seconds << " s";
    for (const char* rate : {"1001", "-1"}) {
        auto r = test::run_program({"--headless", "--fps", rate});
        EXPECT_EQ(r.status, 2) << rate;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "zelkmirl: --fps wants 0 or a rate from 1 to 1000 (see zelkmirl --help)\n");
    }
}

} // namespace
