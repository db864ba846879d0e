// The kit in a whole headless run: the positions the show sees against an independent player,
// the trace's module events, and the --wav file.
#include "test_support.h"

#include <gtest/gtest.h>
#include <xmp.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test::read_trace;

// Sample (at 44,100 Hz) at which each order position first starts, from libxmp's player.
std::map<uint32_t, uint64_t> position_starts(const std::string& module, double seconds) {
    std::map<uint32_t, uint64_t> starts;
    xmp_context ctx = xmp_create_context();
    EXPECT_EQ(xmp_load_module(ctx, const_cast<char*>(module.c_str())), 0);
    xmp_start_player(ctx, 44100, 0);
    uint64_t frames = 0;
    xmp_frame_info fi;
    while (frames < static_cast<uint64_t>(seconds * 44100) && xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &fi);
        if (fi.loop_count > 0) break;
        starts.emplace(static_cast<uint32_t>(fi.pos), frames);
        frames += static_cast<uint64_t>(fi.buffer_size / 4);
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return starts;
}

uint32_t u32(const std::string& f, size_t at) {
    return uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8 |
           uint32_t(uint8_t(f[at + 2])) << 16 | uint32_t(uint8_t(f[at + 3])) << 24;
}

TEST(MusicRun, ShowSeesTheFirstModulesPositionsWhenTheyAreHeard) {
    std::string dir = test::temp_dir("run");
    std::string trace = dir + "/trace.txt", wav = dir + "/sound.wav";
    auto r = test::run_program({"--headless", "--keys", "24:esc", "--trace", trace, "--wav", wav});
    ASSERT_EQ(r.status, 1) << r.err; // Esc during a scene
    auto lines = read_trace(trace);

    double play = -1, stop = -1;
    for (auto& l : lines) {
        if (l.event == "module_start" && l.name == "mirl-kob.s3m") play = l.time;
        if (l.event == "module_stop" && l.name == "mirl-kob.s3m") stop = l.time;
    }
    ASSERT_GE(play, 0.0) << "module_start of the first module";
    ASSERT_GT(stop, play) << "module_stop on Esc";

    auto starts = position_starts(std::string(ZELKMIRL_DATA_DIR) + "/mirl-kob.s3m", 24);
    ASSERT_GE(starts.size(), 2u) << "24 s hold more than one position";
    // The show polls once a frame, so it sees a position at most about a frame after its first
    // sample is due, and never before.
    const double frame = 1 / 70.086;
    std::map<uint32_t, double> seen;
    for (auto& l : lines)
        if (l.event == "order" && l.time >= play && l.time <= stop)
            seen.emplace(l.position, l.time);
    for (auto& [position, sample] : starts) {
        double heard = play + static_cast<double>(sample) / 44100;
        if (heard + frame + 0.01 > stop) continue;
        SCOPED_TRACE("position " + std::to_string(position));
        ASSERT_TRUE(seen.count(position));
        EXPECT_GE(seen[position], heard - 1e-4);
        EXPECT_LE(seen[position], heard + frame + 0.002);
    }

    // The WAV holds the run's sound from clock 0 to the kit's close, with fixed sizes.
    std::string f = test::read_file(wav);
    ASSERT_GE(f.size(), 44u);
    EXPECT_EQ(u32(f, 4), f.size() - 8);
    EXPECT_EQ(u32(f, 40), f.size() - 44);
    double seconds = static_cast<double>(f.size() - 44) / 4 / 44100;
    EXPECT_NEAR(seconds, stop, 2.0 / 44100);
    bool loud = false;
    for (size_t i = 44 + 4 * static_cast<size_t>((play + 0.1) * 44100); i + 1 < f.size() && !loud;
         i += 2)
        loud = f[i] != 0 || f[i + 1] != 0;
    EXPECT_TRUE(loud) << "the module is heard";
}

TEST(MusicRun, SceneStartPlaysFromItsOrderPosition) {
    std::string trace = test::temp_dir("scene") + "/trace.txt";
    auto r = test::run_program(
        {"--headless", "--scene", "slideshow", "--keys", "3:esc", "--trace", trace});
    ASSERT_EQ(r.status, 1) << r.err;
    auto lines = read_trace(trace);
    size_t start = 0;
    while (start < lines.size() && lines[start].event != "module_start") ++start;
    ASSERT_LT(start, lines.size());
    EXPECT_EQ(lines[start].name, "mirl-vut.s3m"); // the slideshow's module
    bool order_seen = false;
    for (size_t i = start; i < lines.size() && !order_seen; ++i) {
        if (lines[i].event != "order") continue;
        order_seen = true;
        EXPECT_EQ(lines[i].position, 13u); // where the slideshow starts in a full run
        EXPECT_EQ(lines[i].row, 0u);
    }
    EXPECT_TRUE(order_seen);
}

TEST(MusicRun, UnwritableWavIsOneLineAndNoShow) {
    auto r = test::run_program({"--headless", "--wav", "/nonexistent-folder/sound.wav"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find("/nonexistent-folder/sound.wav"), std::string::npos);
}

TEST(MusicRun, MissingModuleIsAKitError) {
    std::string dir = test::temp_dir("nomusic");
    auto r = test::run_program({"--headless"}, dir);
    EXPECT_EQ(r.status, 255);
    const std::string searched = "zelkmirl: mirl-kob.s3m is in none of ";
    EXPECT_TRUE(r.err.starts_with(searched)) << r.err;
    EXPECT_TRUE(r.err.ends_with(")\nMIDAS Error: File does not exist\n")) << r.err;
    EXPECT_NE(r.out.find("Loading music\n"), std::string::npos);
}

} // namespace
