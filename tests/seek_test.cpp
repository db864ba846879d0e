// --start: a run that begins at a moment shows the frames and plays the sound that a whole run
// (and one begun earlier) has from that moment on, numbered and timed as in a whole run.
#include "shared_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct StartCase {
    const char* what;
    double start;
};

// Moments that test different restarts of the show's state: a scene's first frame, inside an
// echo, the tree growing, the last frame before a scene ends, the slideshow, the credits' scroll.
const StartCase START_CASES[] = {
    {"objects_first_frame", 76.80}, {"opening_echo", 12.0},      {"tree_growth", 217.2},
    {"frame_before_tree", 184.51},  {"inside_slideshow", 290.0}, {"scroller", 400.0},
};

// The lines of a file but its comments.
std::vector<std::string> index_lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

std::vector<std::string> index_lines(const std::string& dir) {
    return index_lines_of(dir + "/index.txt");
}

// Interleaved 16-bit samples after the 44-byte header.
std::vector<int16_t> wav_samples(const std::string& path) {
    std::string bytes = test::read_file(path);
    std::vector<int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

// Every frame `late` dumped is in `reference`, with the same index line, pixels and palette.
void expect_frames_within(const std::string& late, const std::string& reference,
                          const std::string& what) {
    auto late_index = index_lines(late), ref_index = index_lines(reference);
    ASSERT_FALSE(late_index.empty()) << what;
    auto at = std::find(ref_index.begin(), ref_index.end(), late_index.front());
    ASSERT_NE(at, ref_index.end()) << what << ": " << late_index.front();
    for (size_t i = 0; i < late_index.size(); ++i) {
        ASSERT_LT(at + static_cast<ptrdiff_t>(i), ref_index.end()) << what;
        EXPECT_EQ(late_index[i], *(at + static_cast<ptrdiff_t>(i)));
        const std::string name = late_index[i].substr(0, late_index[i].find('\t'));
        char file[32];
        std::snprintf(file, sizeof file, "/frame-%06llu.png", std::stoull(name));
        auto a = test::read_png(late + file), b = test::read_png(reference + file);
        EXPECT_EQ(a.pixels, b.pixels) << what << " frame " << name;
        ASSERT_EQ(a.palette.size(), b.palette.size());
        for (size_t k = 0; k < a.palette.size(); ++k)
            EXPECT_TRUE(a.palette[k].red == b.palette[k].red &&
                        a.palette[k].green == b.palette[k].green &&
                        a.palette[k].blue == b.palette[k].blue)
                << what << " frame " << name << " palette entry " << k;
    }
}

// Where `part` (after its fade-in, before its fade-out) lies in `whole`, searched near the
// sample `near`; npos when nowhere.
size_t find_sound(const std::vector<int16_t>& part, const std::vector<int16_t>& whole,
                  size_t near) {
    const size_t fade = 2 * 220, probe = 2 * 4410;
    if (part.size() < 2 * fade + probe) return std::string::npos;
    for (size_t off = 2 * (near > 1200 ? near - 1200 : 0);
         off + part.size() <= whole.size() && off <= 2 * (near + 1200); off += 2) {
        if (!std::equal(part.begin() + fade, part.begin() + fade + probe,
                        whole.begin() + off + fade))
            continue;
        const size_t n = part.size() - fade;
        return std::equal(part.begin() + fade, part.begin() + n, whole.begin() + off + fade)
                   ? off / 2
                   : std::string::npos;
    }
    return std::string::npos;
}

class StartTest : public ::testing::TestWithParam<StartCase> {};

// The run begun three seconds earlier is the reference: its frames from the later moment on
// and its sound from the later run's first sample on must be the later run's.
TEST_P(StartTest, FramesAndSoundEqualAnEarlierRunsFromThatMoment) {
    const StartCase& c = GetParam();
    const std::string late = test::temp_dir(std::string("late_") + c.what);
    const std::string early = test::temp_dir(std::string("early_") + c.what);
    auto late_run =
        test::run_program({"--headless", "--start", std::to_string(c.start), "--duration", "0.5",
                           "--frames", late + "/f", "--wav", late + "/s.wav"});
    auto early_run =
        test::run_program({"--headless", "--start", std::to_string(c.start - 3.0), "--duration",
                           "4", "--frames", early + "/f", "--wav", early + "/s.wav"});
    ASSERT_EQ(late_run.status, 0) << late_run.err;
    ASSERT_EQ(early_run.status, 0) << early_run.err;

    // The slideshow copies no frame for seconds: its sound is all there is to compare.
    if (std::string(c.what) != "inside_slideshow")
        expect_frames_within(late + "/f", early + "/f", c.what);
    else
        EXPECT_TRUE(index_lines(late + "/f").empty());

    // The sound: the late run's samples are the whole run's (heard from the module's start
    // there too) from the sample of its moment on, after its 5 ms fade-in and before its end's.
    static const test::SharedRun whole = test::shared_run(
        "whole_sums", {"--headless", "--frame-sums", "@/sums.txt", "--wav", "@/show.wav"});
    ASSERT_EQ(whole.result.status, 0) << whole.result.err;
    static const std::vector<int16_t> whole_sound = wav_samples(whole.dir + "/show.wav");
    const auto near = static_cast<size_t>(c.start * 44100);
    const size_t at = find_sound(wav_samples(late + "/s.wav"), whole_sound, near);
    ASSERT_NE(at, std::string::npos) << c.what << ": the sound is not the whole run's";
    EXPECT_LE(at, near + 44100 / 70) << c.what;
    EXPECT_GE(at + 1, near) << c.what;
    // The first few hundred frames from the moment on are the whole run's, by number and sum.
    const std::string sums = late + "/sums.txt";
    ASSERT_EQ(test::run_program({"--headless", "--start", std::to_string(c.start), "--duration",
                                 "4", "--frame-sums", sums})
                  .status,
              0);
    static const std::vector<std::string> whole_sums = index_lines_of(whole.dir + "/sums.txt");
    const auto part_sums = index_lines_of(sums);
    if (std::string(c.what) != "inside_slideshow") {
        EXPECT_GE(part_sums.size(), 100u);
    }
    auto from = part_sums.empty() ? whole_sums.end()
                                  : std::find(whole_sums.begin(), whole_sums.end(), part_sums[0]);
    for (size_t i = 0; i < part_sums.size(); ++i) {
        ASSERT_NE(from, whole_sums.end()) << c.what << ": " << part_sums[i];
        EXPECT_EQ(part_sums[i], *from) << c.what;
        ++from;
    }
    // And the earlier run's sound is the same stretch of the whole run's.
    EXPECT_NE(find_sound(wav_samples(early + "/s.wav"), whole_sound,
                         static_cast<size_t>((c.start - 3.0) * 44100)),
              std::string::npos);
}

// A run from the very start needs no restart and no run-up: the independent reference for
// the frames of a moment in the opening's echo.
TEST(Start, OpeningFramesAreThoseOfARunFromTheStart) {
    const test::SharedRun from_start =
        test::shared_run("opening_frames", {"--headless", "--duration", "13", "--frames", "@/f"});
    ASSERT_EQ(from_start.result.status, 0) << from_start.result.err;
    const std::string late = test::temp_dir("opening_late");
    auto run = test::run_program(
        {"--headless", "--start", "12", "--duration", "0.5", "--frames", late + "/f"});
    ASSERT_EQ(run.status, 0) << run.err;
    expect_frames_within(late + "/f", from_start.dir + "/f", "opening");
}

INSTANTIATE_TEST_SUITE_P(Moments, StartTest, ::testing::ValuesIn(START_CASES),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(StartOptions, WithSceneOrPastTheEndIsAnError) {
    auto with_scene = test::run_program({"--headless", "--scene", "tree", "--start", "5"});
    EXPECT_EQ(with_scene.status, 2);
    EXPECT_NE(with_scene.err.find("--start"), std::string::npos) << with_scene.err;
    auto past = test::run_program({"--headless", "--start", "5000"});
    EXPECT_EQ(past.status, 2);
    EXPECT_NE(past.err.find("past the end"), std::string::npos) << past.err;
    auto empty = test::run_program({"--headless", "--start", "200", "--until", "tree"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_NE(empty.err.find("--until"), std::string::npos) << empty.err;
    // A part may end at a scene after the moment.
    EXPECT_EQ(test::run_program({"--headless", "--start", "180", "--until", "tree"}).status, 0);
}

} // namespace
