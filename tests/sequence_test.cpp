// The demo sequence end to end, headless: complete run, setup rule, refresh warning, Esc in each
// module, and the music-kit failures.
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

std::vector<std::string> trace_lines(const std::string& path, const std::string& event) {
    std::ifstream f(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(f, line);)
        if (line.find("\t" + event + "\t") != std::string::npos) out.push_back(line);
    return out;
}

TEST(Sequence, CompleteRunEndsWithCredits) {
    // A show argument opens the setup screen, which accepts its default without a terminal.
    for (auto args :
         std::vector<std::vector<std::string>>{{"--headless"}, {"--headless", "setup"}}) {
        auto r = test::run_program(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::regex_search(r.out, DEVICE_LINES)) << r.out;
        EXPECT_TRUE(ends_with(r.out, LAST_CREDIT)) << r.out;
        EXPECT_EQ(count_lines(r.out), 3u + 10u) << r.out;
        EXPECT_EQ(r.err, "");
    }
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
    };
    for (const Case& c : {Case{{"--keys", "4:esc"}, "mirl-kob.s3m"},
                          Case{{"--scene", "disc", "--keys", "3:esc"}, "mirl-vut.s3m"}}) {
        std::string trace = test::temp_dir("esc") + "/trace.txt";
        std::vector<std::string> args{"--headless", "--trace", trace};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = test::run_program(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(Using [^\n]+\n[^\n]+\nLoading music\n)")))
            << r.out;
        EXPECT_EQ(r.err, "");
        auto stops = trace_lines(trace, "module_stop");
        ASSERT_EQ(stops.size(), 1u) << test::read_file(trace);
        EXPECT_NE(stops[0].find(c.module), std::string::npos) << stops[0];
        // The last module freed is the one Esc stopped (a later scene's start frees the first).
        auto frees = trace_lines(trace, "module_free");
        ASSERT_FALSE(frees.empty()) << test::read_file(trace);
        EXPECT_NE(frees.back().find(c.module), std::string::npos) << frees.back();
        EXPECT_TRUE(trace_lines(trace, "scene_end").size() < 7u);
    }
}

// The trace's module events in order: "event name" for each.
std::vector<std::string> module_events(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) {
        std::istringstream fields(line);
        std::string time, event, name;
        fields >> time >> event >> name;
        if (event.rfind("module_", 0) == 0) out.push_back(event + " " + name);
    }
    return out;
}

// A full run that reaches the second module: the first is stopped and freed between the two,
// and Esc then stops and frees the second.
TEST(Sequence, EscInTheSecondModuleOfAFullRun) {
    std::string dir = test::temp_dir("esc2");
    auto full = test::run_program({"--headless", "--trace", dir + "/full.txt"});
    ASSERT_EQ(full.status, 0) << full.err;
    const std::vector<std::string> complete = {
        "module_start mirl-kob.s3m", "module_stop mirl-kob.s3m", "module_free mirl-kob.s3m",
        "module_start mirl-vut.s3m", "module_stop mirl-vut.s3m", "module_free mirl-vut.s3m"};
    EXPECT_EQ(module_events(dir + "/full.txt"), complete);

    auto starts = trace_lines(dir + "/full.txt", "module_start");
    ASSERT_EQ(starts.size(), 2u);
    double second = std::stod(starts[1]);
    std::string esc = std::to_string(second + 2.0) + ":esc";
    auto r = test::run_program({"--headless", "--trace", dir + "/esc.txt", "--keys", esc});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(Using [^\n]+\n[^\n]+\nLoading music\n)")))
        << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(module_events(dir + "/esc.txt"), complete) << "Esc frees the second module";
    auto stopped = trace_lines(dir + "/esc.txt", "module_stop");
    auto ended = trace_lines(dir + "/full.txt", "module_stop");
    ASSERT_EQ(stopped.size(), 2u);
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_LT(std::stod(stopped[1]), std::stod(ended[1])) << "stopped before the show's end";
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
        EXPECT_EQ(err, "MIDAS Error: " + c.message + "\n");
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
    EXPECT_EQ(r.err, "");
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

} // namespace

namespace {

// The opening as the trace shows it: one echo phase or still per pattern, the stills drawn with
// one frame copy each, the last card faded out with none, the scene over at position 10.
TEST(Sequence, OpeningMovesOnOncePerPattern) {
    std::string trace = test::temp_dir("opening-trace") + "/trace.txt";
    auto r = test::run_program({"--headless", "--trace", trace, "--keys", "90:esc"});
    ASSERT_EQ(r.status, 1) << r.err;
    std::vector<unsigned long long> frames_at(11, 0);
    std::vector<bool> seen(11, false);
    bool ended = false;
    for (const auto& t : test::read_trace(trace)) {
        if (t.event == "order" && t.position <= 10 && !seen[t.position]) {
            seen[t.position] = true;
            frames_at[t.position] = t.frames;
            EXPECT_EQ(t.row, 0u) << "position " << t.position;
        }
        if (t.event == "scene_end" && t.name == "opening") {
            ended = true;
            EXPECT_EQ(t.position, 10u);
            EXPECT_LE(t.row, 1u);
        }
    }
    ASSERT_TRUE(ended);
    for (unsigned p = 0; p < 10; ++p) {
        ASSERT_TRUE(seen[p + 1]) << p + 1;
        unsigned long long drawn = frames_at[p + 1] - frames_at[p];
        bool still = p == 3 || p == 5 || p == 7 || p == 8;
        if (p == 9)
            EXPECT_EQ(drawn, 0u) << "the last card is already on the display";
        else if (still)
            EXPECT_EQ(drawn, 1u) << "still at position " << p;
        else
            EXPECT_GT(drawn, 400u) << "echo phase at position " << p; // 70 frames a second
    }
}

} // namespace
