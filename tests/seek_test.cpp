// --start: a run that begins at a moment shows the frames and plays the sound that a run begun
// earlier has from that moment on, numbered and timed as in a whole run.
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

std::vector<std::string> index_lines(const std::string& dir) {
    std::ifstream in(dir + "/index.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

// Interleaved 16-bit samples after the 44-byte header.
std::vector<int16_t> wav_samples(const std::string& path) {
    std::string bytes = test::read_file(path);
    std::vector<int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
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

    auto late_index = index_lines(late + "/f"), early_index = index_lines(early + "/f");
    // The slideshow copies no frame for seconds: its sound is all there is to compare.
    const bool frames = std::string(c.what) != "inside_slideshow";
    if (frames) ASSERT_GE(late_index.size(), 30u);
    // The frame numbers and times are the whole run's: the same lines.
    auto at = frames ? std::find(early_index.begin(), early_index.end(), late_index.front())
                     : early_index.end();
    if (frames) ASSERT_NE(at, early_index.end()) << late_index.front();
    for (size_t i = 0; frames && i < late_index.size(); ++i) {
        ASSERT_LT(at + static_cast<ptrdiff_t>(i), early_index.end());
        EXPECT_EQ(late_index[i], *(at + static_cast<ptrdiff_t>(i)));
        const std::string name = late_index[i].substr(0, late_index[i].find('\t'));
        char file[32];
        std::snprintf(file, sizeof file, "/frame-%06llu.png", std::stoull(name));
        auto a = test::read_png(late + "/f" + file), b = test::read_png(early + "/f" + file);
        EXPECT_EQ(a.pixels, b.pixels) << c.what << " frame " << name;
        EXPECT_EQ(a.palette.size(), b.palette.size());
        for (size_t k = 0; k < a.palette.size() && k < b.palette.size(); ++k)
            EXPECT_TRUE(a.palette[k].red == b.palette[k].red &&
                        a.palette[k].green == b.palette[k].green &&
                        a.palette[k].blue == b.palette[k].blue)
                << c.what << " frame " << name << " palette entry " << k;
    }

    // The sound: the late run's samples are the early run's from where it began, after its 5 ms
    // fade-in (the early run is heard there: both render from the module's start).
    auto ls = wav_samples(late + "/s.wav"), es = wav_samples(early + "/s.wav");
    const size_t fade = 2 * 220, probe = 2 * 4410;
    ASSERT_GT(ls.size(), fade + probe);
    const auto first_sample = static_cast<size_t>((c.start - 3.0) * 44100);
    bool found = false;
    for (size_t off = 2 * (static_cast<size_t>(c.start * 44100) - first_sample - 1200);
         off + ls.size() <= es.size() && off < 2 * 3 * 44100 + 2400 && !found; off += 2) {
        found = std::equal(ls.begin() + fade, ls.begin() + fade + probe, es.begin() + off + fade);
        if (found) {
            // Up to the late part's own fade-out at its end.
            size_t n = std::min(ls.size(), es.size() - off) - fade;
            EXPECT_TRUE(std::equal(ls.begin() + fade, ls.begin() + n, es.begin() + off + fade))
                << c.what;
        }
    }
    EXPECT_TRUE(found) << c.what << ": the late run's sound is nowhere in the early one's";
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
}

} // namespace
