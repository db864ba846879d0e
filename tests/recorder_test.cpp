// Recording to video files and frame dumps: scaler, encoder process, sampling at the frame clock,
// and whole runs of the program checked with ffprobe and ffmpeg.
#include "platform/audio/audio_output.h"
#include "platform/machine/sinks.h"
#include "platform/machine/video.h"
#include "platform/recording/recorder_encoder.h"
#include "platform/recording/recorder_progress.h"
#include "platform/recording/recorder_worker.h"
#include "platform/recording/scaler.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <png.h>
#include <sstream>
#include <unistd.h>

namespace {

constexpr double HZ = 70.086;

uint8_t to8(uint8_t c) {
    return static_cast<uint8_t>(c * 4 + c / 16);
} // 6-bit DAC as shown

// ---------------------------------------------------------------------------------------------
// Scaler

TEST(Scaler, PixelsComeFromTheTruncatedSourcePosition) {
    std::array<uint8_t, VIDEO_BYTES> src{};
    for (int y = 0; y < VIDEO_HEIGHT; ++y)
        for (int x = 0; x < VIDEO_WIDTH; ++x)
            src[y * 320 + x] = static_cast<uint8_t>(x * 7 + y * 13);
    platform::PaletteLut lut{};
    for (int i = 0; i < 256; ++i) lut[i] = 0x01000000u * static_cast<uint32_t>(i) + 0x123u;
    for (platform::Size s : {platform::Size{320, 200},
                             {640, 400},
                             {1280, 960},
                             {1440, 1080},
                             {1600, 1200},
                             {333, 211},
                             {100, 60},
                             {2240, 1400}}) {
        platform::FrameScaler scaler(s);
        std::vector<uint32_t> out(scaler.pixel_count(), 0xdeadbeef);
        scaler.scale(src, lut, out);
        int bad = 0;
        for (int y = 0; y < s.height && bad < 5; ++y)
            for (int x = 0; x < s.width; ++x) {
                int sx = x * 320 / s.width, sy = y * 200 / s.height;
                if (out[y * s.width + x] != lut[src[sy * 320 + sx]]) {
                    ADD_FAILURE() << s.width << "x" << s.height << " at " << x << "," << y;
                    if (++bad == 5) break;
                }
            }
    }
}

TEST(Scaler, PaletteIsTheDacAsShownInBgr0Order) {
    std::array<uint8_t, 768> dac6{};
    dac6[3] = 63, dac6[4] = 1, dac6[5] = 32; // entry 1
    dac6[6] = 0xff;                          // entry 2: only the low 6 bits reach the DAC
    auto lut = platform::palette_lut(dac6);
    uint8_t bytes[4];
    std::memcpy(bytes, &lut[1], 4);
    EXPECT_EQ(bytes[0], 130); // blue 32 -> 128 | 2
    EXPECT_EQ(bytes[1], 4);   // green 1
    EXPECT_EQ(bytes[2], 255); // red 63
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(lut[2], 0xff0000u);
    EXPECT_EQ(lut[0], 0u);
}

TEST(Scaler, WholeMultipleCoversTheTarget) {
    struct Case {
        platform::Size want, cover;
    };
    for (Case c : {Case{{1440, 1080}, {1600, 1200}}, Case{{320, 200}, {320, 200}},
                   Case{{640, 400}, {640, 400}}, Case{{1280, 960}, {1280, 1000}},
                   Case{{100, 100}, {320, 200}}, Case{{322, 200}, {640, 200}}}) {
        auto got = platform::whole_multiple_cover(c.want);
        EXPECT_EQ(got.width, c.cover.width) << c.want.width;
        EXPECT_EQ(got.height, c.cover.height) << c.want.height;
    }
}

// ---------------------------------------------------------------------------------------------
// Encoder command line, process, workers, progress

TEST(Encoder, CodecByExtension) {
    using platform::RecordCodec;
    struct Case {
        const char* path;
        std::optional<RecordCodec> codec;
    };
    for (Case c : {Case{"show.mkv", RecordCodec::lossless}, Case{"SHOW.MKV", RecordCodec::lossless},
                   Case{"a.b/show.mp4", RecordCodec::sharing}, Case{"show.avi", std::nullopt},
                   Case{"show", std::nullopt}, Case{"dir.mkv/show", std::nullopt},
                   Case{"show.mkv.txt", std::nullopt}}) {
        EXPECT_EQ(platform::record_codec_for(c.path), c.codec) << c.path;
    }
}

TEST(Encoder, FileNameIsOneArgumentEvenWhenItLooksLikeAnOption) {
    platform::EncoderSettings s;
    s.path = "-my show: take 1.mkv";
    s.input = {320, 200};
    s.output = {320, 200};
    s.frame_rate = HZ;
    auto args = platform::encoder_arguments(s);
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.back(), "file:-my show: take 1.mkv");
    EXPECT_EQ(platform::frame_rate_fraction(HZ), "70086/1000");
    EXPECT_EQ(platform::frame_rate_fraction(60), "60000/1000");
}

TEST(Encoder, MissingProgramIsReportedNotRun) {
    int error = 0;
    auto child = platform::ChildProcess::spawn("zelkmirl-no-such-program", {}, {}, &error);
    EXPECT_FALSE(child);
    EXPECT_EQ(error, ENOENT);
}

TEST(Encoder, PassedPipesAppearAsFd3) {
    // `cat /dev/fd/3` copies what the parent writes into the passed pipe to its output file.
    auto dir = test::temp_dir("spawn");
    auto pipe = platform::make_pipe();
    int error = 0;
    auto child = platform::ChildProcess::spawn(
        "dd", {"if=/dev/fd/3", "of=" + dir + "/out", "status=none"}, {pipe.read.get()}, &error);
    ASSERT_TRUE(child) << error;
    pipe.read.close();
    const std::string text = "through the pipe";
    EXPECT_TRUE(platform::write_all(pipe.write.get(),
                                    {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
    pipe.write.close();
    EXPECT_EQ(child->wait(), 0);
    EXPECT_EQ(test::read_file(dir + "/out"), text);
}

TEST(Worker, OneThreadKeepsOrderAndFinishRunsEverything) {
    std::vector<int> seen;
    {
        platform::BoundedWorker<int> worker(2, 1, [&](int& v) {
            seen.push_back(v);
            return true;
        });
        for (int i = 0; i < 50; ++i) worker.push(i);
        worker.finish();
        EXPECT_FALSE(worker.failed());
    }
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
}

TEST(Worker, FailureDropsTheRestAndNeverBlocksThePusher) {
    std::vector<int> seen;
    platform::BoundedWorker<int> worker(1, 1, [&](int& v) {
        seen.push_back(v);
        return v != 3;
    });
    for (int i = 0; i < 100; ++i) worker.push(i); // would block for ever if failure kept the queue
    worker.finish();
    EXPECT_TRUE(worker.failed());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 3);
}

TEST(Progress, NamesTheSceneAndTheSpeed) {
    EXPECT_EQ(platform::scene_number("opening"), 1);
    EXPECT_EQ(platform::scene_number("scroller"), 7);
    EXPECT_EQ(platform::scene_number(""), 0);
    EXPECT_EQ(platform::progress_text("tree", 62'540'000'000, 2.5),
              "recording: scene 3 of 7 (tree), 1:02.5 of show, 25.0x real time");
    EXPECT_EQ(platform::progress_text("", 0, 0), "recording: starting, 0:00.0 of show");
}

// ---------------------------------------------------------------------------------------------
// Tools for checking files

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return "";
}

test::RunResult run_tool(const std::string& name, const std::vector<std::string>& args) {
    static std::map<std::string, std::string> found;
    if (!found.count(name)) found[name] = find_program(name);
    if (found[name].empty()) ADD_FAILURE() << name << " is not installed";
    return test::run_program(args, "/", found[name]);
}

// One value of one stream, e.g. probe(file, "v:0", "width").
std::string probe(const std::string& file, const std::string& stream, const std::string& entry) {
    auto r = run_tool("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                                  "stream=" + entry, "-of", "default=nw=1:nk=1", file});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string v = r.out;
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

double fraction(const std::string& text) {
    double a = 0, b = 1;
    char slash = 0;
    std::istringstream(text) >> a >> slash >> b;
    return b != 0 ? a / b : 0;
}

// The decoded picture stream as rgb24 bytes, frame after frame.
std::string decode_rgb(const std::string& file) {
    auto r = run_tool("ffmpeg", {"-v", "error", "-nostdin", "-i", file, "-map", "0:v:0", "-f",
                                 "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The decoded sound as interleaved 16-bit stereo.
std::vector<int16_t> decode_s16(const std::string& file) {
    auto r = run_tool("ffmpeg", {"-v", "error", "-nostdin", "-i", file, "-map", "0:a:0", "-f",
                                 "s16le", "-ac", "2", "-ar", "44100", "pipe:1"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<int16_t> s(r.out.size() / 2);
    std::memcpy(s.data(), r.out.data(), s.size() * 2);
    return s;
}

// An indexed PNG as it looks: rgb24 through its palette (and its indices, checked elsewhere).
std::string png_rgb(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return "";
    image.format = PNG_FORMAT_RGB;
    std::string rgb(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return "";
    return rgb;
}

platform::Nanos tick_time(int64_t k) {
    return static_cast<platform::Nanos>(std::ceil(static_cast<double>(k) * 1e9 / HZ));
}

// ---------------------------------------------------------------------------------------------
// Sampling the display at the frame clock (in this process, no show)

std::string frame_rgb(const uint8_t* pixels, const uint8_t* dac6) {
    std::string rgb(VIDEO_BYTES * 3, '\0');
    for (int i = 0; i < VIDEO_BYTES; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] = static_cast<char>(to8(dac6[pixels[i] * 3 + c]));
    return rgb;
}

TEST(Recorder, EveryTickShowsTheDisplayAsItStoodThen) {
    test::reset_machine();
    auto dir = test::temp_dir("ticks");
    platform::Options o;
    o.record = dir + "/ticks.mkv";
    o.record_width = 320;
    o.record_height = 200;
    auto sink = platform::make_recorder_sink(o);
    ASSERT_TRUE(sink);

    std::array<uint8_t, 768> p1{}, p2{};
    p1[3] = 37, p1[4] = 5, p1[5] = 63; // entry 1
    p1[6] = 63, p1[7] = 20;            // entry 2
    p1[2] = 9;                         // entry 0: blue 9
    p2 = p1;
    p2[3] = 0, p2[4] = 50; // entry 1 changes colour only
    std::array<uint8_t, VIDEO_BYTES> blank{}, a{}, b{};
    for (int i = 0; i < VIDEO_BYTES; ++i) {
        a[i] = (i % 320) < 160 ? 1 : 2;
        b[i] = (i / 320) < 100 ? 2 : 1;
    }
    std::array<uint8_t, 768> black{};

    bios_set_mode(VIDEO_MODE_GRAPHICS);
    dac_upload(p1.data()); // time moves (0.8 ms): tick 0 shows this palette
    std::memcpy(video_memory, a.data(), VIDEO_BYTES);
    video_frame_copied(); // tick 1
    std::memcpy(video_memory, b.data(), VIDEO_BYTES);
    video_frame_copied();              // tick 2
    dac_upload(p2.data());             // a palette change alone, between ticks
    platform::clock_sleep(30'000'000); // ticks 3 and 4
    bios_set_mode(VIDEO_MODE_TEXT);    // text mode is black
    platform::clock_sleep(20'000'000); // tick 5
    ASSERT_LT(tick_time(5), platform::clock_now());
    ASSERT_GT(tick_time(6), platform::clock_now());
    sink->shutdown();
    platform::audio_reset_for_tests();

    std::vector<std::string> expect = {
        frame_rgb(blank.data(), p1.data()), frame_rgb(a.data(), p1.data()),
        frame_rgb(b.data(), p1.data()),     frame_rgb(b.data(), p2.data()),
        frame_rgb(b.data(), p2.data()),     frame_rgb(blank.data(), black.data())};
    std::string got = decode_rgb(o.record);
    ASSERT_EQ(got.size(), expect.size() * VIDEO_BYTES * 3);
    for (size_t k = 0; k < expect.size(); ++k)
        EXPECT_TRUE(got.compare(k * VIDEO_BYTES * 3, VIDEO_BYTES * 3, expect[k]) == 0)
            << "frame " << k;
    // The sound runs as long as the picture (silence here: no module played).
    auto sound = decode_s16(o.record);
    double seconds = static_cast<double>(platform::clock_now()) / 1e9;
    EXPECT_NEAR(static_cast<double>(sound.size()) / 2 / 44100, seconds, 1.0 / HZ);
}

// ---------------------------------------------------------------------------------------------
// Whole runs of the program

struct Trace {
    struct Event {
        double time;
        std::string event, name;
        uint32_t position, row;
        uint64_t frames;
    };
    std::vector<Event> events;
};

Trace read_trace(const std::string& path) {
    Trace t;
    std::istringstream in(test::read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        Trace::Event e{};
        f >> e.time >> e.event >> e.name >> e.position >> e.row >> e.frames;
        t.events.push_back(e);
    }
    return t;
}

struct IndexLine {
    uint64_t frame;
    double time;
    uint32_t position, row;
    std::string scene;
};

std::vector<IndexLine> read_index(const std::string& path) {
    std::vector<IndexLine> lines;
    std::istringstream in(test::read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        IndexLine l{};
        f >> l.frame >> l.time >> l.position >> l.row >> l.scene;
        lines.push_back(l);
    }
    return lines;
}

// One lossless recording with a frame dump and a trace, shared by the tests below.
class RecordedRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(test::temp_dir("recorded"));
        run_ = new test::RunResult(test::run_program(
            {"--record", *dir_ + "/show.mkv", "--record-size", "320x200", "--keys", "3:esc",
             "--frames", *dir_ + "/frames", "--trace", *dir_ + "/trace.txt"}));
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*dir_);
        delete run_;
        delete dir_;
    }
    static std::string* dir_;
    static test::RunResult* run_;
};
std::string* RecordedRun::dir_ = nullptr;
test::RunResult* RecordedRun::run_ = nullptr;

TEST_F(RecordedRun, FileHasTheFrameRateSizeDurationAndSound) {
    ASSERT_NE(run_->status, 2) << run_->err;
    std::string file = *dir_ + "/show.mkv";
    EXPECT_EQ(probe(file, "v:0", "codec_name"), "ffv1");
    EXPECT_EQ(probe(file, "v:0", "width"), "320");
    EXPECT_EQ(probe(file, "v:0", "height"), "200");
    EXPECT_NEAR(fraction(probe(file, "v:0", "r_frame_rate")), HZ, 0.01);
    EXPECT_EQ(probe(file, "a:0", "codec_name"), "flac");
    EXPECT_EQ(probe(file, "a:0", "sample_rate"), "44100");
    EXPECT_EQ(probe(file, "a:0", "channels"), "2");

    // One frame per tick from 0 to the end of the run (the last trace event, at the exit).
    auto trace = read_trace(*dir_ + "/trace.txt");
    ASSERT_FALSE(trace.events.empty());
    double end = trace.events.back().time;
    double frames = static_cast<double>(decode_rgb(file).size() / (VIDEO_BYTES * 3));
    EXPECT_NEAR(frames, std::floor(end * HZ) + 1, 1.0);
    double sound_seconds = static_cast<double>(decode_s16(file).size()) / 2 / 44100;
    EXPECT_NEAR(sound_seconds, frames / HZ, 1.0 / HZ);
}

TEST_F(RecordedRun, EveryDumpedFrameIsTheVideoFrameOfItsTick) {
    ASSERT_NE(run_->status, 2) << run_->err;
    auto index = read_index(*dir_ + "/frames/index.txt");
    std::string video = decode_rgb(*dir_ + "/show.mkv");
    const size_t frame_bytes = VIDEO_BYTES * 3;
    for (auto& line : index) {
        // A copied frame is shown at a tick of the frame clock.
        auto k = static_cast<int64_t>(std::llround(line.time * HZ));
        ASSERT_NEAR(tick_time(k) / 1e9, line.time, 2e-6) << "frame " << line.frame;
        char name[32];
        std::snprintf(name, sizeof name, "/frames/frame-%06llu.png",
                      static_cast<unsigned long long>(line.frame));
        std::string png = png_rgb(*dir_ + name);
        ASSERT_EQ(png.size(), frame_bytes) << name;
        ASSERT_LE((k + 1) * frame_bytes, video.size()) << name;
        EXPECT_TRUE(video.compare(k * frame_bytes, frame_bytes, png) == 0) << name;
    }
}

TEST_F(RecordedRun, FrameIndexAgreesWithTheTrace) {
    ASSERT_NE(run_->status, 2) << run_->err;
    auto index = read_index(*dir_ + "/frames/index.txt");
    auto trace = read_trace(*dir_ + "/trace.txt");
    ASSERT_FALSE(index.empty());
    // Frames are numbered from 1 without gaps, their times rise.
    for (size_t i = 0; i < index.size(); ++i) {
        EXPECT_EQ(index[i].frame, i + 1);
        if (i > 0) {
            EXPECT_GT(index[i].time, index[i - 1].time);
        }
    }
    // An event written after F frames holds for frames F+1 on: the scene of a scene_start, the
    // position of an order event.
    for (auto& line : index) {
        std::string scene = "-";
        uint32_t position = 0;
        for (auto& e : trace.events) {
            if (e.frames >= line.frame) break;
            if (e.event == "scene_start") scene = e.name;
            if (e.event == "order") position = e.position;
        }
        EXPECT_EQ(line.scene, scene) << "frame " << line.frame;
        EXPECT_EQ(line.position, position) << "frame " << line.frame;
    }
}

TEST_F(RecordedRun, TwoRecordingsOfTheSameSpanAreIdentical) {
    ASSERT_NE(run_->status, 2) << run_->err;
    std::string again = *dir_ + "/again.mkv";
    auto r = test::run_program({"--record", again, "--record-size", "320x200", "--keys", "3:esc"});
    ASSERT_EQ(r.status, run_->status) << r.err;
    auto md5 = [](const std::string& file) {
        auto m = run_tool("ffmpeg", {"-v", "error", "-nostdin", "-i", file, "-map", "0", "-f",
                                     "framemd5", "pipe:1"});
        EXPECT_EQ(m.status, 0) << m.err;
        return m.out;
    };
    std::string first = md5(*dir_ + "/show.mkv");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, md5(again));
}

TEST_F(RecordedRun, SoundIsTheSoundOfAHeadlessRun) {
    ASSERT_NE(run_->status, 2) << run_->err;
    std::string wav = *dir_ + "/headless.wav";
    auto r = test::run_program({"--headless", "--wav", wav, "--keys", "3:esc"});
    ASSERT_EQ(r.status, run_->status) << r.err;
    auto recorded = decode_s16(*dir_ + "/show.mkv");
    auto headless = decode_s16(wav);
    ASSERT_FALSE(headless.empty());
    EXPECT_NEAR(static_cast<double>(recorded.size()), static_cast<double>(headless.size()),
                2.0 * 44100 / HZ);
    size_t n = std::min(recorded.size(), headless.size());
    int worst = 0;
    bool any_sound = false;
    for (size_t i = 0; i < n; ++i) {
        worst = std::max(worst, std::abs(recorded[i] - headless[i]));
        any_sound |= headless[i] != 0;
    }
    EXPECT_LE(worst, 2); // 16-bit rounding of the same samples
    EXPECT_TRUE(any_sound);
}

TEST(RecordRun, SharingFileIsH264AndAacAtTheAskedSize) {
    auto dir = test::temp_dir("mp4");
    std::string file = dir + "/show.mp4";
    auto r = test::run_program({"--record", file, "--record-size", "400x300", "--keys", "1:esc"});
    ASSERT_NE(r.status, 2) << r.err;
    EXPECT_EQ(probe(file, "v:0", "codec_name"), "h264");
    EXPECT_EQ(probe(file, "v:0", "pix_fmt"), "yuv420p");
    EXPECT_EQ(probe(file, "v:0", "width"), "400");
    EXPECT_EQ(probe(file, "v:0", "height"), "300");
    EXPECT_NEAR(fraction(probe(file, "v:0", "r_frame_rate")), HZ, 0.01);
    EXPECT_EQ(probe(file, "a:0", "codec_name"), "aac");
    double video = std::atof(probe(file, "v:0", "duration").c_str());
    double sound = std::atof(probe(file, "a:0", "duration").c_str());
    EXPECT_GT(video, 0);
    EXPECT_NEAR(sound, video, 0.05); // AAC frames are 1024 samples
}

TEST(RecordRun, MissingFfmpegStopsBeforeTheShow) {
    auto empty = test::temp_dir("nopath");
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", empty.c_str(), 1);
    auto r = test::run_program({"--record", empty + "/show.mkv", "--keys", "3:esc"});
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zelkmirl: recording needs the ffmpeg program: install the Debian package "
                     "ffmpeg\n");
    EXPECT_EQ(r.out, "");
}

TEST(RecordRun, EncoderThatStopsEndsTheRunWithAMessage) {
    // A stand-in for ffmpeg that gives up at once, like one whose disk is full.
    auto bin = test::temp_dir("quitter");
    {
        std::FILE* f = std::fopen((bin + "/ffmpeg").c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("#!/bin/sh\nexit 1\n", f);
        std::fclose(f);
        std::filesystem::permissions(bin + "/ffmpeg", std::filesystem::perms::owner_all);
    }
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + saved).c_str(), 1);
    auto r = test::run_program({"--record", bin + "/show.mkv", "--keys", "3:esc"});
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ffmpeg stopped; the video file " + bin + "/show.mkv is incomplete\n"),
              std::string::npos)
        << r.err;
}

TEST(RecordRun, BadTargetsAreOneLineErrors) {
    auto dir = test::temp_dir("bad");
    std::string file_not_dir = dir + "/plain";
    std::FILE* f = std::fopen(file_not_dir.c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    for (const Case& c : {Case{{"--record", dir + "/show.avi"}, ".mkv"},
                          Case{{"--record", dir + "/no/such/folder/show.mkv"}, "video file"},
                          Case{{"--headless", "--frames", file_not_dir + "/frames"}, "folder"}}) {
        auto r = test::run_program(c.args);
        EXPECT_EQ(r.status, 2) << c.args[1];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
