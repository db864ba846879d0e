// The music kit: error mapping, the offline output in step with the virtual clock, status and
// lifecycle, taps and the WAV samples.
#include "control/music_kit.h"
#include "control/music_position.h"
#include "music_fixtures.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/audio_wav.h"
#include "platform/machine/clock.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <xmp.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 44100;

// Frames due by clock time t: floor(t * 44100 / 1e9).
uint64_t due(platform::Nanos t) {
    // The product is taken in 128 bits because t * 44100 passes the signed 64-bit range after
    // about 58 hours. For 1'234'567 ns the result is 54.44, so 54 frames.
    return static_cast<uint64_t>((static_cast<__int128>(t) * RATE) / 1'000'000'000);
}
// The first clock time at which frame k is due: ceil(k * 1e9 / 44100).
platform::Nanos time_of(uint64_t k) {
    // Adding RATE - 1 before the division rounds up, which makes this the counterpart of due().
    // Frame 1 is due at 22676 ns: due(22676) is 1 and due(22675) is still 0.
    return static_cast<platform::Nanos>((static_cast<__int128>(k) * 1'000'000'000 + RATE - 1) /
                                        RATE);
}
// t is an absolute clock time, while the sleep takes a span. Going to absolute times keeps
// rounding and poll costs from adding up over a loop. The span is zero or negative when t is not
// ahead of the clock, as for time_of(due(now)).
void advance_to(platform::Nanos t) {
    platform::clock_sleep(t - platform::clock_now());
}

// Each test begins with the machine, the audio state and the kit's settings put back, and with a
// folder for its modules, so no test depends on what ran before it.
class MusicKit : public ::testing::Test {
  protected:
    void SetUp() override {
        test::reset_machine();
        platform::audio_reset_for_tests();
        kit_set_defaults();
        dir = test::temp_dir("kit");
    }
    void TearDown() override {
        // The kit is closed before the audio state under it is reset. Tests that closed it
        // themselves are fine, as a second close returns KIT_OK.
        kit_close();
        platform::audio_reset_for_tests();
    }
    // The default name is the same for each call, so a second module in one test overwrites the
    // first unless it gets its own name.
    std::string fixture_file(const s3m::Song& song, const std::string& name = "f.s3m") {
        std::string path = dir + "/" + name;
        fixture::write_file(path, fixture::bytes(song));
        return path;
    }
    // Detects, initialises and loads in the order the kit expects, but does not start playing:
    // tests choose the moment and the position themselves. The checks are not fatal, so a failed
    // load is reported and the pointer is still returned.
    Module* start(const s3m::Song& song) {
        int device = -1;
        EXPECT_EQ(kit_detect_device(&device), KIT_OK);
        EXPECT_EQ(device, KIT_DEVICE_OFFLINE);
        EXPECT_EQ(kit_init(), KIT_OK);
        Module* m = nullptr;
        EXPECT_EQ(kit_load_module(fixture_file(song).c_str(), &m), KIT_OK);
        return m;
    }
    std::string dir;
};

// A minimal four-channel ProTracker module: valid, but not what the kit plays.
std::vector<uint8_t> mod_file() {
    // A header of 1084 bytes and one pattern: 64 rows of 4 channels at 4 bytes make 1024. The
    // zeros serve as empty samples, empty cells and an order table that points to pattern 0.
    std::vector<uint8_t> m(1084 + 1024, 0);
    std::string title = "not an s3m";
    std::copy(title.begin(), title.end(), m.begin());
    m[950] = 1;   // song length
    m[951] = 127; // restart
    // These four bytes are the signature by which players recognise a four-channel module.
    m[1080] = 'M';
    m[1081] = '.';
    m[1082] = 'K';
    m[1083] = '.';
    return m;
}

TEST_F(MusicKit, LoadErrorsMapToTheKitsMessages) {
    auto good = fixture::bytes(fixture::song(2, {0, 1}));
    std::vector<uint8_t> noise(4096);
    uint32_t x = 12345;
    // A fixed seed makes the noise the same in each run. The top byte is taken because the low
    // bits of such a generator repeat after short cycles.
    for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    auto mod = mod_file();
    std::string mod_path = dir + "/check.mod";
    fixture::write_file(mod_path, mod);
    // libxmp itself accepts this file, so the error expected below must come from the kit's own
    // choice of format and not from a broken fixture.
    ASSERT_EQ(xmp_test_module(mod_path.data(), nullptr), 0) << "the MOD fixture must be valid";
    // Cut directly after the fixed header, where the order list would begin.
    std::vector<uint8_t> header_only(good.begin(), good.begin() + 96);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool exists;
        int code;
        const char* message;
    } cases[] = {
        {"missing file", {}, false, KIT_ERR_FILE_NOT_FOUND, "File does not exist"},
        {"zero length", {}, true, KIT_ERR_INVALID_MODULE, "Invalid module file"},
        {"random bytes", noise, true, KIT_ERR_INVALID_MODULE, "Invalid module file"},
        {"a valid module of another format", mod, true, KIT_ERR_INVALID_MODULE,
         "Invalid module file"},
        {"S3M header without its tables", header_only, true, KIT_ERR_INVALID_MODULE,
         "Invalid module file"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir + "/case.s3m";
        // All cases share one path, so the previous file has to go or the missing-file case would
        // find it. A case with no bytes that does exist is written as an empty file.
        std::filesystem::remove(path);
        if (c.exists) fixture::write_file(path, c.bytes);
        Module* m = nullptr;
        int code = kit_load_module(path.c_str(), &m);
        EXPECT_EQ(code, c.code);
        // The message is looked up from the code that came back, so both halves of the mapping are
        // tested.
        EXPECT_STREQ(kit_error_message(code), c.message);
    }
    Module* m = nullptr;
    EXPECT_EQ(kit_load_module(dir.c_str(), &m), KIT_ERR_INVALID_MODULE) << "a folder";
}

TEST_F(MusicKit, TruncatedModulePlaysWhatItHoldsOrFails) {
    auto good = fixture::bytes(fixture::song(3, {0, 1, 2}));
    int device = -1;
    kit_detect_device(&device);
    ASSERT_EQ(kit_init(), KIT_OK);
    // From a cut in the last sample data to one at 200 bytes, soon after the header.
    for (size_t keep : {good.size() - 1, good.size() * 3 / 4, good.size() / 2, size_t{200}}) {
        SCOPED_TRACE("kept " + std::to_string(keep) + " bytes");
        std::string path = dir + "/cut.s3m";
        fixture::write_file(path, std::vector<uint8_t>(good.begin(), good.begin() + keep));
        Module* m = nullptr;
        int code = kit_load_module(path.c_str(), &m);
        // Either answer is allowed, since how much a cut module still holds depends on the place
        // of the cut. What must not happen is another code or a crash while it plays.
        ASSERT_TRUE(code == KIT_OK || code == KIT_ERR_INVALID_MODULE) << code;
        if (code != KIT_OK) continue;
        ASSERT_EQ(kit_play_module(m), KIT_OK);
        // Two seconds of virtual time at 0.12 s a row reach row 16, so rows beyond the opening
        // note are rendered too.
        platform::clock_sleep(2'000'000'000);
        PlayStatus st;
        EXPECT_EQ(kit_get_play_status(&st), KIT_OK);
        EXPECT_EQ(kit_stop_module(m), KIT_OK);
        EXPECT_EQ(kit_free_module(m), KIT_OK);
    }
}

// Offline, a row is reported from the very clock time its first sample is due, not before.
TEST_F(MusicKit, OfflineRowChangesExactlyAtItsFirstSample) {
    // At speed 1 a row is a single tick: 44100 * 2.5 / 250 = 441 frames.
    auto song = fixture::song(2, {0, 1}, 1, 250); // rows of 441 frames
    // 0x61 is 97, and 110250 / 97 = 1136.6, cut to 1136.
    fixture::effect(song, 0, 5, 'T', 0x61);       // then rows of floor(44100 * 2.5 / 97) frames
    Module* m = start(song);
    advance_to(1'234'567);
    // Row 0 begins at the frame due when play is called, so the expected stamps count from the
    // clock's zero and not from the start of the music.
    uint64_t first = due(platform::clock_now());
    ASSERT_EQ(kit_play_module(m), KIT_OK);
    uint64_t row_start = first;
    for (uint32_t row = 0; row < 12; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        platform::RowStamp st;
        if (row > 0) {
            // One nanosecond before the new row's first frame is due, the old row must still be
            // reported.
            advance_to(time_of(row_start) - 1);
            ASSERT_TRUE(platform::audio_poll(&st));
            EXPECT_EQ(st.row, row - 1);
        }
        advance_to(time_of(row_start));
        ASSERT_TRUE(platform::audio_poll(&st));
        EXPECT_EQ(st.row, row);
        EXPECT_EQ(st.sample, row_start);
        EXPECT_EQ(platform::audio_sounding_sample(), due(platform::clock_now()));
        // The new tempo already holds for row 5, the row that carries it. Row 5 starts at first +
        // 5 * 441 = first + 2205, and row 6 at first + 2205 + 1136 = first + 3341.
        row_start += row < 5 ? 441 : 1136;
    }
}

TEST_F(MusicKit, PlayStatusChargesAPollAndReportsTheRow) {
    auto song = fixture::song(3, {0, 1, 2}, 3, 150);
    Module* m = start(song);
    ASSERT_EQ(kit_play_module_from(m, 2), KIT_OK);
    platform::Nanos before = platform::clock_now();
    PlayStatus st{};
    ASSERT_EQ(kit_get_play_status(&st), KIT_OK);
    // Asking for the status moves the virtual clock, so a loop that waits on the music makes
    // progress without sleeping.
    EXPECT_EQ(platform::clock_now() - before, platform::POLL_COST);
    EXPECT_EQ(st.position, 2u);
    EXPECT_EQ(st.pattern, 2u);
    EXPECT_EQ(st.row, 0u);
    EXPECT_EQ(st.speed, 3u);
    EXPECT_EQ(st.tempo, 150u);
    // No sync value is reported for a song that has none of its own.
    EXPECT_EQ(st.sync, -1);
    // Row 10 is due after 10 rows of 3 ticks of floor(44100 * 2.5 / 150) = 735 frames.
    platform::clock_sleep(time_of(10 * 3 * 735 + 1));
    ASSERT_EQ(kit_get_play_status(&st), KIT_OK);
    EXPECT_EQ(st.position, 2u);
    // A row covers 2205 frames, or 50 ms, so the cost of the poll does not push the clock on into
    // row 11.
    EXPECT_EQ(st.row, 10u);
}

// poll_music copies the status's position and row; at the end of the order list the position
// goes back to 0, and a phase waiting for a change of position sees that too.
TEST_F(MusicKit, PollMusicFollowsTheStatusAcrossTheWrap) {
    Module* m = start(fixture::song(2, {0, 1}, 1, 250)); // rows of 441 frames
    uint64_t first = due(platform::clock_now());
    // Starting on the last position puts the wrap 64 rows away. The frame count is taken before
    // the call so the cases can be placed relative to the start.
    ASSERT_EQ(kit_play_module_from(m, 1), KIT_OK);
    struct {
        uint64_t row; // rows since the start
        uint32_t position, music_row;
    } cases[] = {{0, 1, 0}, {7, 1, 7}, {63, 1, 63}, {64, 0, 0}, {64 + 16, 0, 16}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.row);
        // One row is 441 frames, so row 63 is the last of pattern 1 and row 64 is already position
        // 0, row 0.
        advance_to(time_of(first + 441 * c.row));
        poll_music();
        EXPECT_EQ(music_position, c.position);
        EXPECT_EQ(music_row, c.music_row);
        EXPECT_EQ(music_status.position, c.position);
        EXPECT_EQ(music_status.pattern, c.position); // order i plays pattern i
        EXPECT_EQ(music_status.row, c.music_row);
    }
}

TEST_F(MusicKit, OverlayAsksForTheSoundingRowWithoutCost) {
    platform::SoundingRow row;
    Module* m = start(fixture::song(2, {0, 1}, 1, 250));
    // Loading alone does not give a row; playing has to start first.
    EXPECT_FALSE(platform::audio_sounding_row(&row)) << "nothing plays";
    ASSERT_EQ(kit_play_module_from(m, 1), KIT_OK);
    platform::clock_sleep(time_of(7 * 441));
    platform::Nanos before = platform::clock_now();
    ASSERT_TRUE(platform::audio_sounding_row(&row));
    // Unlike the status call, this one leaves the clock where it is, so drawing the overlay cannot
    // change the timing of the show.
    EXPECT_EQ(platform::clock_now(), before);
    EXPECT_EQ(row.order, 1u);
    EXPECT_EQ(row.pattern, 1u);
    EXPECT_EQ(row.row, 7u);
    kit_stop_module(m);
    EXPECT_FALSE(platform::audio_sounding_row(&row));
}

TEST_F(MusicKit, LifecycleCallsAreSafeInAnyOrder) {
    PlayStatus st;
    EXPECT_EQ(kit_close(), KIT_OK) << "close before init";
    EXPECT_EQ(kit_get_play_status(&st), KIT_ERR_NOT_PLAYING);
    Module* m = start(fixture::song(1, {0}));
    EXPECT_EQ(kit_get_play_status(&st), KIT_ERR_NOT_PLAYING);
    // The list has one entry, so position 5 is refused and nothing starts playing.
    EXPECT_EQ(kit_play_module_from(m, 5), KIT_ERR_UNDEFINED) << "beyond the order list";
    EXPECT_EQ(kit_stop_module(m), KIT_OK) << "stop when not playing";
    ASSERT_EQ(kit_play_module(m), KIT_OK);
    EXPECT_EQ(kit_free_module(m), KIT_OK) << "free while playing stops it first";
    EXPECT_EQ(kit_get_play_status(&st), KIT_ERR_NOT_PLAYING);
    // The kit answers a handle it has already freed with an error, so a repeated clean-up does no
    // harm.
    EXPECT_EQ(kit_free_module(m), KIT_ERR_UNDEFINED) << "freed twice";
    EXPECT_EQ(kit_close(), KIT_OK);
    EXPECT_EQ(kit_close(), KIT_OK);
    EXPECT_FALSE(platform::audio_is_open());
    Module* again = nullptr;
    // Loading works without an open device; playing is what needs one.
    ASSERT_EQ(kit_load_module(fixture_file(fixture::song(1, {0}), "g.s3m").c_str(), &again),
              KIT_OK);
    EXPECT_EQ(kit_play_module(again), KIT_ERR_DEVICE) << "play after close";
}

TEST_F(MusicKit, RefreshOfTheVirtualVgaLocks) {
    int32_t count = 0;
    ASSERT_EQ(kit_measure_refresh(&count), KIT_OK);
    // The cast drops the fraction, and the measured count has to match the truncated quotient
    // exactly.
    EXPECT_EQ(count, static_cast<int32_t>(1193180.0 / platform::VGA_REFRESH_HZ));
    EXPECT_EQ(kit_sync_enabled(), 1);
    EXPECT_DOUBLE_EQ(platform::clock_frame_rate(), platform::VGA_REFRESH_HZ);
    EXPECT_EQ(kit_sync_timer(count), KIT_OK);
}

TEST_F(MusicKit, DeviceRecordNamesTheOfflineOutput) {
    start(fixture::song(1, {0}));
    const SoundDevice* d = kit_device();
    EXPECT_STREQ(d->name, "Offline Renderer");
    EXPECT_GE(d->card_type, 1);
    // Card types count from 1 while the name table counts from 0.
    EXPECT_NE(d->card_type_names[d->card_type - 1], nullptr);
    // The offline output has no hardware behind it, so port, interrupt and DMA stay zero.
    EXPECT_EQ(d->port, 0u);
    EXPECT_EQ(d->irq, 0);
    EXPECT_EQ(d->dma, 0);
}

TEST_F(MusicKit, SetupWithoutATerminalAcceptsTheDetectedDevice) {
    int device = -1;
    kit_detect_device(&device);
    EXPECT_EQ(kit_setup_screen(), 1); // the tests' stdin is not a terminal
    // Accepting the setup must leave a device chosen, which shows when initialising then opens the
    // offline output.
    EXPECT_EQ(kit_init(), KIT_OK);
    EXPECT_EQ(platform::audio_open_device(), KIT_DEVICE_OFFLINE);
}

TEST_F(MusicKit, TapsGetEverySampleUpToTheClockInOrder) {
    uint64_t frames = 0, loud_from = UINT64_MAX;
    // n counts stereo frames and the samples are interleaved, so frame i is at 2 * i and 2 * i +
    // 1. The total grows after the loop because loud_from needs the frames of earlier calls as its
    // base.
    platform::audio_add_tap([&](const float* s, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (loud_from == UINT64_MAX && (s[2 * i] != 0.0f || s[2 * i + 1] != 0.0f))
                loud_from = frames + i;
        frames += n;
    });
    // Half a second passes before the kit opens: 22050 frames of silence that the tap must still
    // get, or a recording would be shorter than the clock.
    advance_to(500'000'000);
    Module* m = start(fixture::song(1, {0}));
    EXPECT_EQ(frames, due(500'000'000)) << "the silence before the kit opened is delivered";
    ASSERT_EQ(kit_play_module(m), KIT_OK);
    uint64_t play_at = due(platform::clock_now());
    // Each step is just under 147 frames, so the sleeps end between frames. Were each step rounded
    // on its own, the total would fall behind the clock.
    for (int i = 0; i < 100; ++i) platform::clock_sleep(3'333'333);
    EXPECT_EQ(frames, due(platform::clock_now()));
    EXPECT_GE(loud_from, play_at);
    // 64 frames are about 1.5 ms, which leaves room for the start of the note but not for a late
    // row.
    EXPECT_LT(loud_from, play_at + 64) << "the note on row 0 sounds at once";
}

TEST(MusicWav, FloatSamplesRoundAndClipTo16Bits) {
    struct {
        float in;
        int16_t out;
    } cases[] = {{0.0f, 0},     {1.0f, 32767},   {-1.0f, -32767}, {2.0f, 32767}, {-2.0f, -32768},
                 {0.5f, 16384}, {-0.5f, -16384}, {1e-6f, 0},      {0.25f, 8192}, {-0.0001f, -3}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(platform::float_to_pcm16(c.in), c.out);
    }
}

TEST(MusicWav, HeaderSizesAreFixedWhenClosed) {
    std::string path = test::temp_dir("wav") + "/w.wav";
    {
        auto w = platform::WavWriter::create(path, 44100);
        // The writer's sizes are completed when it is destroyed at the end of this block, so the
        // file is read back after it.
        ASSERT_TRUE(w);
        std::vector<float> s(2 * 1000, 0.25f);
        w->write(s.data(), 1000);
        // A second, shorter write shows that the sizes add up over calls: 1010 frames of 4 bytes
        // are 4040, and with the 44-byte header 4084.
        w->write(s.data(), 10);
    }
    std::string f = test::read_file(path);
    ASSERT_EQ(f.size(), 44u + 1010u * 4u);
    auto u32 = [&](size_t at) {
        // Going through uint8_t first stops a char above 127 from being sign-extended into the
        // upper bytes.
        return uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8 |
               uint32_t(uint8_t(f[at + 2])) << 16 | uint32_t(uint8_t(f[at + 3])) << 24;
    };
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes, the tag and the size itself: 4084 - 8 = 4076.
    EXPECT_EQ(u32(4), f.size() - 8);
    EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(24), 44100u);
    // Bytes per second: two channels of two bytes at each frame.
    EXPECT_EQ(u32(28), 44100u * 4);
    EXPECT_EQ(f.substr(36, 4), "data");
    EXPECT_EQ(u32(40), 1010u * 4);
    EXPECT_EQ(uint8_t(f[44]), 0x00); // 8192 = 0x2000, little-endian
    EXPECT_EQ(uint8_t(f[45]), 0x20);
    // A path that cannot be opened gives an empty result, not an exception.
    EXPECT_FALSE(platform::WavWriter::create("/nonexistent-folder/w.wav", 44100));
}

TEST(MusicKitFatal, PrintsTheMessageAndExitsWith255) {
    // The call runs in a child process, so its exit does not end the test program. The pattern is
    // anchored at both ends, so standard error may hold this one line and nothing else.
    EXPECT_EXIT(kit_fatal_error(KIT_ERR_FILE_NOT_FOUND), ::testing::ExitedWithCode(255),
                "^MIDAS Error: File does not exist\n$");
}

} // namespace
