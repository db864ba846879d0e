// Recording to video files and frame dumps: scaler, encoder process, sampling at the frame clock,
// and whole runs of the program checked with ffprobe and ffmpeg.
#include "platform/audio/audio_output.h"
#include "platform/machine/part.h"
#include "platform/machine/sinks.h"
#include "platform/machine/text_screen.h"
#include "platform/machine/video.h"
#include "platform/recording/recorder_encoder.h"
#include "platform/recording/recorder_progress.h"
#include "platform/recording/recorder_worker.h"
#include "platform/recording/scaler.h"
#include "shared_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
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

// The mean of one channel over the source area that output pixel (x, y) covers, by plain
// rectangle overlaps.
double area_mean(const std::vector<uint8_t>& src, platform::Size in, platform::Size out, int x,
                 int y, const std::array<double, 256>& value) {
    double x0 = static_cast<double>(x) * in.width / out.width,
           x1 = (x + 1.0) * in.width / out.width;
    double y0 = static_cast<double>(y) * in.height / out.height,
           y1 = (y + 1.0) * in.height / out.height;
    double sum = 0, area = 0;
    for (int sy = static_cast<int>(y0); sy < in.height && sy < y1; ++sy)
        for (int sx = static_cast<int>(x0); sx < in.width && sx < x1; ++sx) {
            double w = (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0)) *
                       (std::min<double>(sy + 1, y1) - std::max<double>(sy, y0));
            sum += w * value[src[static_cast<size_t>(sy) * in.width + sx]];
            area += w;
        }
    return sum / area;
}

TEST(Scaler, EveryPixelIsTheMeanOfTheAreaItCovers) {
    std::array<uint8_t, 768> dac6{};
    for (int i = 0; i < 768; ++i) dac6[i] = static_cast<uint8_t>((i * 37 + i / 3) % 64);
    std::array<std::array<double, 256>, 3> rgb{}; // red, green, blue as shown
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) rgb[c][i] = to8(dac6[i * 3 + c]);
    std::array<double, 256> luma{};
    for (int i = 0; i < 256; ++i)
        luma[i] = 16 + (0.2126 * rgb[0][i] + 0.7152 * rgb[1][i] + 0.0722 * rgb[2][i]) * 219 / 255;
    struct Case {
        platform::Size in, out;
    };
    for (Case c :
         {Case{{320, 200}, {320, 200}}, Case{{320, 200}, {640, 400}},
          Case{{320, 200}, {1440, 1080}}, Case{{320, 200}, {333, 211}}, Case{{320, 200}, {100, 60}},
          Case{{720, 400}, {1440, 1080}}, Case{{720, 400}, {320, 200}}}) {
        std::vector<uint8_t> src(static_cast<size_t>(c.in.width) * c.in.height);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<uint8_t>(i * 7 + i / c.in.width * 13);
        bool whole = c.out.width % c.in.width == 0 && c.out.height % c.in.height == 0;
        platform::FrameScaler bgr0(c.in, c.out, platform::PixelLayout::bgr0);
        platform::FrameScaler yuv(c.in, c.out, platform::PixelLayout::yuv420p);
        std::vector<uint8_t> a(bgr0.bytes()), b(yuv.bytes());
        bgr0.scale(src, dac6, a);
        yuv.scale(src, dac6, b);
        int bad = 0;
        for (int y = 0; y < c.out.height && bad < 5; ++y)
            for (int x = 0; x < c.out.width && bad < 5; ++x) {
                size_t at = static_cast<size_t>(y) * c.out.width + x;
                for (int ch = 0; ch < 3; ++ch) {
                    double want = area_mean(src, c.in, c.out, x, y, rgb[ch]);
                    double got = a[at * 4 + 2 - ch];
                    // An enlargement by whole factors is exact; rounding may differ by one.
                    if (std::fabs(got - want) > (whole ? 0 : 0.51)) {
                        ADD_FAILURE() << c.out.width << "x" << c.out.height << " at " << x << ","
                                      << y << " channel " << ch << ": " << got << " vs " << want;
                        ++bad;
                    }
                }
                if (a[at * 4 + 3] != 0) ++bad;
                if (std::fabs(b[at] - area_mean(src, c.in, c.out, x, y, luma)) > 1.01) {
                    ADD_FAILURE() << "luma at " << x << "," << y;
                    ++bad;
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

// Indexed frames (GIF): the indices enlarged as they are, then the palette as shown.
TEST(Scaler, IndexedFramesAreTheIndicesAndThePaletteAsShown) {
    std::array<uint8_t, 768> dac6{};
    dac6[3] = 63, dac6[4] = 1, dac6[5] = 32;
    std::vector<uint8_t> src(VIDEO_BYTES);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i % 320 + i / 320);
    platform::FrameScaler twice({320, 200}, {640, 400}, platform::PixelLayout::pal8);
    std::vector<uint8_t> out(twice.bytes());
    ASSERT_EQ(out.size(), 640u * 400 + 1024);
    twice.scale(src, dac6, out);
    int bad = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
            bad += out[static_cast<size_t>(y) * 640 + x] != src[(y / 2) * 320 + x / 2];
    EXPECT_EQ(bad, 0);
    uint32_t entry = 0;
    std::memcpy(&entry, out.data() + 640 * 400 + 4, 4);
    EXPECT_EQ(entry, 0xFFFF0482u); // red 63, green 1, blue 32: as the DAC shows them
    EXPECT_THROW(platform::FrameScaler({320, 200}, {480, 300}, platform::PixelLayout::pal8),
                 std::invalid_argument);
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
                   Case{"a.b/show.mp4", RecordCodec::sharing}, Case{"clip.GIF", RecordCodec::gif},
                   Case{"show.avi", std::nullopt}, Case{"show", std::nullopt},
                   Case{"dir.mkv/show", std::nullopt}, Case{"show.mkv.txt", std::nullopt}}) {
        EXPECT_EQ(platform::record_codec_for(c.path), c.codec) << c.path;
    }
}

TEST(Encoder, FileNameIsOneArgumentEvenWhenItLooksLikeAnOption) {
    platform::EncoderSettings s;
    s.path = "-my show: take 1.mkv";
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
    // The empty text screen with its cursor shown (tick 5 is in the blink's first half).
    ASSERT_TRUE(platform::text_cursor_visible(5));
    std::vector<uint8_t> text(platform::TEXT_PIXELS);
    platform::text_screen_render(platform::TextScreen{}, true,
                                 std::span<uint8_t, platform::TEXT_PIXELS>(text));
    std::vector<uint8_t> text_shown(VIDEO_BYTES * 4);
    platform::FrameScaler({platform::TEXT_WIDTH, platform::TEXT_HEIGHT}, {320, 200},
                          platform::PixelLayout::bgr0)
        .scale(text, platform::text_palette(), text_shown);

    bios_set_mode(VIDEO_MODE_GRAPHICS);
    dac_upload(p1.data()); // time moves (0.8 ms): tick 0 shows this palette
    std::memcpy(video_memory, a.data(), VIDEO_BYTES);
    video_frame_copied(); // tick 1
    std::memcpy(video_memory, b.data(), VIDEO_BYTES);
    video_frame_copied();              // tick 2
    dac_upload(p2.data());             // a palette change alone, between ticks
    platform::clock_sleep(30'000'000); // ticks 3 and 4
    bios_set_mode(VIDEO_MODE_TEXT);    // an empty text screen: the cursor, home
    platform::clock_sleep(20'000'000); // tick 5
    ASSERT_LT(tick_time(5), platform::clock_now());
    ASSERT_GT(tick_time(6), platform::clock_now());
    sink->shutdown();
    platform::audio_reset_for_tests();

    std::vector<std::string> expect = {
        frame_rgb(blank.data(), p1.data()), frame_rgb(a.data(), p1.data()),
        frame_rgb(b.data(), p1.data()), frame_rgb(b.data(), p2.data()),
        frame_rgb(b.data(), p2.data())};
    std::string text_rgb(VIDEO_BYTES * 3, '\0');
    for (int i = 0; i < VIDEO_BYTES; ++i)
        for (int c = 0; c < 3; ++c)
            text_rgb[i * 3 + c] = static_cast<char>(text_shown[i * 4 + 2 - c]);
    expect.push_back(text_rgb);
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

// The number of frames ffmpeg reads back from the film.
int64_t film_frames(const std::string& file) {
    auto r = run_tool("ffprobe",
                      {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                       "stream=nb_read_frames", "-of", "default=nw=1:nk=1", file});
    EXPECT_EQ(r.status, 0) << r.err;
    return std::atoll(r.out.c_str());
}

// Ticks of the frame clock at or before `ns` (tick k comes at ceil(k * 1e9 / HZ) ns).
int64_t ticks_by(int64_t ns) {
    return static_cast<int64_t>(std::floor(static_cast<double>(ns) * HZ / 1e9)) + 1;
}

// One lossless recording (the default size) with a frame dump and a trace, ended by Esc, made
// once for the tests below.
class RecordedRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        run_ = new test::SharedRun(
            test::shared_run("recorded", {"--record", "@/show.mkv", "--keys", "3:esc", "--frames",
                                          "@/frames", "--trace", "@/trace.txt"}));
        dir_ = &run_->dir;
    }
    static void TearDownTestSuite() {
        delete run_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(test::ended_cleanly(run_->result, 1)); }
    static const std::string* dir_;
    static test::SharedRun* run_;
};
const std::string* RecordedRun::dir_ = nullptr;
test::SharedRun* RecordedRun::run_ = nullptr;

TEST_F(RecordedRun, FileHasTheFrameRateSizeDurationAndSound) {
    std::string file = *dir_ + "/show.mkv";
    EXPECT_EQ(probe(file, "v:0", "codec_name"), "png");
    EXPECT_EQ(probe(file, "v:0", "pix_fmt"), "pal8"); // the show's indices and palette
    EXPECT_EQ(probe(file, "v:0", "width"), "320");
    EXPECT_EQ(probe(file, "v:0", "height"), "200");
    EXPECT_EQ(probe(file, "v:0", "display_aspect_ratio"), "4:3"); // shown as a PC showed it
    EXPECT_NEAR(fraction(probe(file, "v:0", "r_frame_rate")), HZ, 0.01);
    EXPECT_EQ(probe(file, "a:0", "codec_name"), "flac");
    EXPECT_EQ(probe(file, "a:0", "sample_rate"), "44100");
    EXPECT_EQ(probe(file, "a:0", "channels"), "2");

    // One frame per tick from 0 to the end of the run (the last trace event, at the exit),
    // which the sound's length gives to a sample.
    auto trace = read_trace(*dir_ + "/trace.txt");
    ASSERT_FALSE(trace.events.empty());
    const double end = trace.events.back().time;
    const int64_t frames = film_frames(file);
    const auto sound = static_cast<int64_t>(decode_s16(file).size() / 2);
    EXPECT_NEAR(static_cast<double>(sound) / 44100, end, 1e-4);
    const int64_t from = sound * 1'000'000'000 / 44100, to = (sound + 1) * 1'000'000'000 / 44100;
    ASSERT_EQ(ticks_by(from), ticks_by(to)) << "a tick at the end: choose another time";
    EXPECT_EQ(frames, ticks_by(from));
}

TEST_F(RecordedRun, EveryDumpedFrameIsTheVideoFrameOfItsTick) {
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
    std::string again = test::temp_dir("again") + "/again.mkv";
    auto r = test::run_program({"--record", again, "--keys", "3:esc"});
    ASSERT_TRUE(test::ended_cleanly(r, 1));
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
    std::string wav = test::temp_dir("headless") + "/headless.wav";
    auto r = test::run_program({"--headless", "--wav", wav, "--keys", "3:esc"});
    ASSERT_TRUE(test::ended_cleanly(r, 1));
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

// The WAV file's samples, interleaved stereo.
std::vector<int16_t> wav_samples(const std::string& path) {
    std::string bytes = test::read_file(path);
    if (bytes.size() < 44) return {};
    std::vector<int16_t> s((bytes.size() - 44) / 2);
    std::memcpy(s.data(), bytes.data() + 44, s.size() * 2);
    return s;
}

// The tick a dumped frame was copied at (copies happen on ticks of the frame clock).
int64_t tick_of(const IndexLine& line) {
    auto k = static_cast<int64_t>(std::llround(line.time * HZ));
    EXPECT_NEAR(tick_time(k) / 1e9, line.time, 2e-6) << "frame " << line.frame;
    return k;
}

std::string dumped_rgb(const std::string& dir, const IndexLine& line) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06llu.png",
                  static_cast<unsigned long long>(line.frame));
    return png_rgb(dir + name);
}

// Two seconds of the disc scene, filmed and dumped, made once for the tests below.
class PartRun : public ::testing::Test {
  protected:
    static constexpr double SECONDS = 2;
    static void SetUpTestSuite() {
        run_ = new test::SharedRun(test::shared_run(
            "part", {"--record", "@/part.mkv", "--scene", "disc", "--duration", "2", "--frames",
                     "@/frames", "--trace", "@/trace.txt", "--frame-sums", "@/sums.txt"}));
    }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(test::ended_cleanly(run_->result, 0)); }
    static test::SharedRun* run_;
};
test::SharedRun* PartRun::run_ = nullptr;

// Each frame's sum is FNV-1a of its dumped PNG's indices, then its palette as 6-bit DAC bytes,
// summed here from the PNG files.
TEST_F(PartRun, FrameSumsAreThoseOfTheDumpedFrames) {
    auto index = read_index(run_->dir + "/frames/index.txt");
    std::istringstream sums(test::read_file(run_->dir + "/sums.txt"));
    std::string line;
    ASSERT_TRUE(std::getline(sums, line));
    EXPECT_EQ(line[0], '#');
    size_t n = 0;
    for (; std::getline(sums, line); ++n) {
        ASSERT_LT(n, index.size()) << line;
        char name[32];
        std::snprintf(name, sizeof name, "/frames/frame-%06llu.png",
                      static_cast<unsigned long long>(index[n].frame));
        test::ReadBack png = test::read_png(run_->dir + name);
        ASSERT_TRUE(png.ok && png.palette.size() == 256) << name;
        uint32_t h = 0x811c9dc5;
        auto add = [&h](unsigned b) { h = (h ^ b) * 0x01000193; };
        for (uint8_t p : png.pixels) add(p);
        for (const png_color& c : png.palette)
            for (unsigned v : {c.red, c.green, c.blue}) add(v >> 2);
        char want[32];
        std::snprintf(want, sizeof want, "%llu\t%08x",
                      static_cast<unsigned long long>(index[n].frame), h);
        EXPECT_EQ(line, want);
    }
    EXPECT_EQ(n, index.size());
}

TEST_F(PartRun, FilmIsTheDumpedFramesAndItsSoundEndsFadedOnTheLastFrame) {
    const std::string& dir = run_->dir;
    std::string film = decode_rgb(dir + "/part.mkv");
    const size_t frame_bytes = VIDEO_BYTES * 3;
    ASSERT_EQ(film.size() % frame_bytes, 0u);
    const auto frames = static_cast<int64_t>(film.size() / frame_bytes);
    EXPECT_EQ(frames, std::llround(SECONDS * HZ)); // a whole number of frames, the nearest
    EXPECT_EQ(probe(dir + "/part.mkv", "v:0", "display_aspect_ratio"), "4:3");
    auto index = read_index(dir + "/frames/index.txt");
    ASSERT_GE(static_cast<int64_t>(index.size()), frames - 2);
    for (auto& line : index) {
        int64_t k = tick_of(line);
        ASSERT_LT(k, frames) << "frame " << line.frame << " was dumped after the film ended";
        EXPECT_TRUE(film.compare(k * frame_bytes, frame_bytes, dumped_rgb(dir + "/frames", line)) ==
                    0)
            << "frame " << line.frame;
    }
    // The sound is as long as the picture, and faded out: silent on its last sample, quiet at
    // the end of a part that was loud before it.
    auto sound = decode_s16(dir + "/part.mkv");
    EXPECT_NEAR(static_cast<double>(sound.size()) / 2, static_cast<double>(frames) / HZ * 44100,
                1.0);
    ASSERT_GT(sound.size(), 2000u);
    auto loudest = [&](size_t from, size_t to) {
        int m = 0;
        for (size_t i = from; i < to; ++i) m = std::max(m, std::abs(int{sound[i]}));
        return m;
    };
    size_t n = sound.size();
    EXPECT_EQ(sound[n - 1], 0);
    EXPECT_EQ(sound[n - 2], 0);
    int before = loudest(n - 2 * 2000, n - 2 * 300);
    EXPECT_GT(before, 1000);
    EXPECT_LT(loudest(n - 2 * 20, n), before / 5);
    // The trace ends inside the scene, before the part's end.
    auto trace = read_trace(dir + "/trace.txt");
    ASSERT_FALSE(trace.events.empty());
    EXPECT_LT(trace.events.back().time, SECONDS);
    EXPECT_EQ(std::count_if(trace.events.begin(), trace.events.end(),
                            [](auto& e) { return e.event == "scene_end"; }),
              0);
}

// Every other frame of the same part, each in its own palette exactly as shown, 2 or 3
// hundredths of a second apart so that browsers play it at the show's pace.
TEST_F(PartRun, GifIsEveryOtherFrameExactlyAtTheShowsPace) {
    std::string gif = test::temp_dir("gif") + "/part.gif";
    auto r = test::run_program({"--record", gif, "--scene", "disc", "--duration", "2"});
    ASSERT_TRUE(test::ended_cleanly(r, 0));
    EXPECT_EQ(probe(gif, "v:0", "width"), "320");
    auto delays = run_tool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "packet=duration", "-of", "csv=p=0", gif});
    ASSERT_EQ(delays.status, 0) << delays.err;
    std::istringstream lines(delays.out);
    std::vector<int> hundredths;
    for (int d = 0; lines >> d;) hundredths.push_back(d);
    const auto frames = std::llround(SECONDS * HZ);
    ASSERT_EQ(static_cast<int64_t>(hundredths.size()), (frames + 1) / 2);
    for (int d : hundredths) EXPECT_TRUE(d == 2 || d == 3) << d;
    int total = std::accumulate(hundredths.begin(), hundredths.end(), 0);
    EXPECT_NEAR(total, frames / HZ * 100, 1.0);

    auto p = run_tool("ffmpeg", {"-v", "error", "-nostdin", "-i", gif, "-fps_mode", "passthrough",
                                 "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    ASSERT_EQ(p.status, 0) << p.err;
    const size_t frame_bytes = VIDEO_BYTES * 3;
    ASSERT_EQ(p.out.size(), hundredths.size() * frame_bytes);
    int compared = 0;
    for (auto& line : read_index(run_->dir + "/frames/index.txt")) {
        int64_t k = tick_of(line);
        if (k % 2) continue;
        EXPECT_TRUE(p.out.compare(k / 2 * frame_bytes, frame_bytes,
                                  dumped_rgb(run_->dir + "/frames", line)) == 0)
            << "frame " << line.frame;
        ++compared;
    }
    EXPECT_GE(compared, frames / 2 - 1);
}

// --until ends the run as that scene begins; its sound is that of a longer run of the same
// start, sample for sample, up to the fade.
TEST(PartRunSound, UntilEndsAsTheSceneBeginsWithTheSoundOfALongerRun) {
    auto dir = test::temp_dir("until");
    auto part = test::run_program({"--headless", "--scene", "disc", "--until", "greetings", "--wav",
                                   dir + "/part.wav", "--trace", dir + "/part.txt"});
    ASSERT_TRUE(test::ended_cleanly(part, 0));
    auto longer = test::run_program({"--headless", "--scene", "disc", "--duration", "20", "--wav",
                                     dir + "/longer.wav", "--trace", dir + "/longer.txt"});
    ASSERT_TRUE(test::ended_cleanly(longer, 0));
    double begins = -1;
    for (auto& e : read_trace(dir + "/longer.txt").events)
        if (e.event == "scene_start" && e.name == "greetings") begins = e.time;
    ASSERT_GT(begins, 1);
    auto trace = read_trace(dir + "/part.txt").events;
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().event, "scene_end");
    EXPECT_EQ(trace.back().name, "disc");
    EXPECT_DOUBLE_EQ(trace.back().time, begins);

    auto a = wav_samples(dir + "/part.wav"), b = wav_samples(dir + "/longer.wav");
    EXPECT_NEAR(static_cast<double>(a.size()) / 2, begins * 44100, 1.0);
    ASSERT_LT(a.size(), b.size());
    const size_t fade = 2 * platform::PART_FADE_FRAMES;
    ASSERT_GT(a.size(), fade);
    size_t differ = 0;
    for (size_t i = 0; i + fade < a.size(); ++i) differ += a[i] != b[i];
    EXPECT_EQ(differ, 0u);
    for (size_t i = a.size() - fade; i < a.size(); ++i)
        EXPECT_LE(std::abs(int{a[i]}), std::abs(int{b[i]}) + 1) << i;
    EXPECT_EQ(a.back(), 0);
}

TEST(RecordRun, SharingFileIsH264AndAacAtTheAskedSize) {
    auto dir = test::temp_dir("mp4");
    std::string file = dir + "/show.mp4";
    auto r = test::run_program({"--record", file, "--record-size", "400x300", "--keys", "1:esc"});
    ASSERT_TRUE(test::ended_cleanly(r, 1));
    EXPECT_EQ(probe(file, "v:0", "codec_name"), "h264");
    EXPECT_EQ(probe(file, "v:0", "pix_fmt"), "yuv420p");
    EXPECT_EQ(probe(file, "v:0", "width"), "400");
    EXPECT_EQ(probe(file, "v:0", "height"), "300");
    EXPECT_EQ(probe(file, "v:0", "display_aspect_ratio"), "4:3");
    EXPECT_NEAR(fraction(probe(file, "v:0", "r_frame_rate")), HZ, 0.01);
    EXPECT_EQ(probe(file, "a:0", "codec_name"), "aac");
    double video = std::atof(probe(file, "v:0", "duration").c_str());
    double sound = std::atof(probe(file, "a:0", "duration").c_str());
    EXPECT_GT(video, 0);
    EXPECT_NEAR(sound, video, 0.05); // AAC frames are 1024 samples
}

// A complete run ends on its credits: three seconds of the text screen, cursor blinking, in
// silence; the frame dump holds the screen as one picture.
TEST(RecordRun, FilmEndsOnThreeSecondsOfTheCreditScreen) {
    auto dir = test::temp_dir("credits");
    std::string file = dir + "/show.mkv";
    auto r = test::run_program({"--record", file, "--record-size", "360x200", "--scene", "scroller",
                                "--frames", dir + "/frames", "--trace", dir + "/trace.txt"});
    ASSERT_TRUE(test::ended_cleanly(r, 0));
    EXPECT_EQ(probe(file, "v:0", "pix_fmt"), "gbrp"); // scaled: lossless H.264 in RGB

    // The credits as the show printed them, on a fresh text screen (a mode set came before).
    std::string credits = r.out.substr(r.out.find("Loading music\n") + 14);
    platform::text_screen_clear();
    platform::text_screen_write(credits);
    auto screen = platform::text_screen();
    ASSERT_EQ(screen.row, 10);
    std::vector<uint8_t> on(platform::TEXT_PIXELS), off(platform::TEXT_PIXELS);
    platform::text_screen_render(screen, true, std::span<uint8_t, platform::TEXT_PIXELS>(on));
    platform::text_screen_render(screen, false, std::span<uint8_t, platform::TEXT_PIXELS>(off));
    platform::text_screen_clear();
    auto shown = [](const std::vector<uint8_t>& indices) {
        std::string rgb(indices.size() * 3, '\0');
        for (size_t i = 0; i < indices.size(); ++i)
            rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = static_cast<char>(indices[i] ? 0xAA : 0);
        return rgb;
    };
    EXPECT_EQ(png_rgb(dir + "/frames/text-screen.png"), shown(on));
    // In the film, halved like any picture at this size (the scaler is checked above).
    platform::FrameScaler half({platform::TEXT_WIDTH, platform::TEXT_HEIGHT}, {360, 200},
                               platform::PixelLayout::bgr0);
    auto filmed = [&](const std::vector<uint8_t>& indices) {
        std::vector<uint8_t> bgr0(half.bytes());
        half.scale(indices, platform::text_palette(), bgr0);
        std::string rgb(360 * 200 * 3, '\0');
        for (int i = 0; i < 360 * 200; ++i)
            for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<char>(bgr0[i * 4 + 2 - c]);
        return rgb;
    };

    std::string video = decode_rgb(file);
    const size_t frame_bytes = 360 * 200 * 3;
    ASSERT_EQ(video.size() % frame_bytes, 0u);
    size_t frames = video.size() / frame_bytes;
    // The show ends (its last trace events) and the credits take every tick of the three
    // seconds after that, no more and no fewer; the film ends with them.
    auto trace = read_trace(dir + "/trace.txt");
    ASSERT_FALSE(trace.events.empty());
    const auto end = static_cast<int64_t>(std::llround(trace.events.back().time * 1e9));
    ASSERT_EQ(ticks_by(end - 1000), ticks_by(end + 1000)) << "a tick at the end";
    ASSERT_EQ(ticks_by(end + 3'000'000'000 - 1000), ticks_by(end + 3'000'000'000 + 1000));
    EXPECT_EQ(static_cast<int64_t>(frames), ticks_by(end + 3'000'000'000));
    const auto tail = static_cast<size_t>(ticks_by(end + 3'000'000'000) - ticks_by(end));
    ASSERT_GT(frames, tail);
    int with_cursor = 0, without = 0;
    std::string a = filmed(on), b = filmed(off);
    for (size_t k = frames - tail - 1; k < frames; ++k) {
        bool is_on = video.compare(k * frame_bytes, frame_bytes, a) == 0;
        bool is_off = video.compare(k * frame_bytes, frame_bytes, b) == 0;
        if (k == frames - tail - 1) {
            EXPECT_FALSE(is_on || is_off) << "the credits before the show's end";
            continue;
        }
        EXPECT_TRUE(is_on || is_off) << "frame " << k << " of " << frames;
        with_cursor += is_on;
        without += is_off;
    }
    EXPECT_GT(with_cursor, 90);
    EXPECT_GT(without, 90);
    // The sound runs to the end of the picture, silent at the end.
    auto sound = decode_s16(file);
    EXPECT_NEAR(static_cast<double>(sound.size()) / 2 / 44100, frames / HZ, 1.0 / HZ);
    size_t quiet_from = sound.size() - static_cast<size_t>(2.5 * 44100) * 2;
    EXPECT_TRUE(std::all_of(sound.begin() + static_cast<ptrdiff_t>(quiet_from), sound.end(),
                            [](int16_t v) { return v == 0; }));
}

// Every frame of a film, repeated ones too, up to its end: a part of D seconds has the whole
// number of frames nearest D * HZ, and its sound ends where its last frame does; a run ended
// by Esc has every tick up to its end, the end its sound says.
TEST(RecordRun, FilmsHaveEveryFrameOfTheirPart) {
    const auto dir = test::temp_dir("frames_of_parts");
    const struct {
        const char* name;
        std::vector<std::string> args;
        double seconds; // of the part; 0: ended by Esc
    } cases[] = {
        // The opening's third card stands still from 23.2 s to 31.3 s: the film ends on it.
        {"a still card", {"--scene", "opening", "--duration", "30"}, 30},
        {"the slideshow", {"--scene", "slideshow", "--duration", "3"}, 3},
        {"the disc", {"--scene", "disc", "--duration", "2"}, 2},
        {"Esc in the slideshow", {"--scene", "slideshow", "--keys", "2:esc"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/film.mkv";
        std::vector<std::string> args = {"--record", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = test::run_program(args);
        ASSERT_TRUE(test::ended_cleanly(r, c.seconds > 0 ? 0 : 1));
        const int64_t frames = film_frames(file);
        const auto sound = static_cast<int64_t>(decode_s16(file).size() / 2);
        if (c.seconds > 0) {
            EXPECT_EQ(frames, std::llround(c.seconds * HZ));
            // The sound due at the tick after the last frame: floor(t * 44100 / 1e9).
            const auto end =
                static_cast<int64_t>(std::ceil(static_cast<double>(frames) * 1e9 / HZ));
            EXPECT_EQ(sound, end * 44100 / 1'000'000'000);
        } else {
            // The end lies within one sample of what the sound says; no tick falls inside it.
            const int64_t from = sound * 1'000'000'000 / 44100,
                          to = (sound + 1) * 1'000'000'000 / 44100;
            ASSERT_EQ(ticks_by(from), ticks_by(to)) << "a tick at the end: choose another time";
            EXPECT_EQ(frames, ticks_by(from));
        }
    }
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
    for (const Case& c :
         {Case{{"--record", dir + "/show.avi"}, ".mkv"},
          Case{{"--record", dir + "/show.gif"}, "--duration"},
          Case{{"--record", dir + "/show.gif", "--duration", "1", "--record-size", "480x300"},
               "whole multiple"},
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
