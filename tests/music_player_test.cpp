// The module player's row timeline: row starts on exact samples, breaks, jumps, skips, loops.
#include "music_fixtures.h"
#include "platform/audio/player.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using platform::ModulePlayer;
using platform::RowStamp;
using platform::RowTimeline;

constexpr int RATE = 44100;

struct Expected {
    uint32_t order, row, speed, tempo;
};

std::unique_ptr<ModulePlayer> load(const s3m::Song& song) {
    auto data = fixture::bytes(song);
    platform::LoadError error;
    auto player = ModulePlayer::load_memory(data, &error);
    EXPECT_TRUE(player) << "fixture did not load";
    return player;
}

// Renders `frames` frames in pieces of `piece` frames (an output's buffer size) and returns
// every row start in order.
std::vector<RowStamp> render_rows(ModulePlayer& player, uint64_t frames, size_t piece = 512,
                                  int rate = RATE, uint64_t first_sample = 0, bool heard = true,
                                  uint32_t order = 0, std::vector<float>* sound = nullptr) {
    RowTimeline timeline;
    std::vector<RowStamp> rows;
    RowTimeline::Cursor cursor;
    std::vector<float> buffer(2 * piece);
    player.start(order, heard);
    for (uint64_t done = 0; done < frames; done += piece) {
        player.render(rate, first_sample + done, buffer, timeline);
        if (sound) sound->insert(sound->end(), buffer.begin(), buffer.end());
        // Read back every row the piece started.
        uint64_t next;
        RowStamp r;
        if (rows.empty() && timeline.row_at(first_sample, cursor, &r)) rows.push_back(r);
        while (timeline.next_start(cursor, &next) && timeline.row_at(next, cursor, &r))
            rows.push_back(r);
    }
    return rows;
}

// The start sample of each row in `rows` from the tick rule: a row lasts
// speed * floor(rate * 2.5 / tempo) frames.
void expect_timeline(const std::vector<RowStamp>& got, const std::vector<Expected>& want,
                     int rate = RATE, uint64_t first_sample = 0) {
    ASSERT_GE(got.size(), want.size());
    uint64_t at = first_sample;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("row entry " + std::to_string(i));
        EXPECT_EQ(got[i].sample, at);
        EXPECT_EQ(got[i].order, want[i].order);
        EXPECT_EQ(got[i].row, want[i].row);
        EXPECT_EQ(got[i].speed, want[i].speed);
        EXPECT_EQ(got[i].tempo, want[i].tempo);
        uint64_t tick = static_cast<uint64_t>(rate * 25 / (10 * static_cast<int>(want[i].tempo)));
        at += want[i].speed * tick;
    }
}

std::vector<Expected> rows_of(uint32_t order, uint32_t from, uint32_t to, uint32_t speed,
                              uint32_t tempo) {
    std::vector<Expected> v;
    for (uint32_t r = from; r <= to; ++r) v.push_back({order, r, speed, tempo});
    return v;
}

void append(std::vector<Expected>& a, const std::vector<Expected>& b) {
    a.insert(a.end(), b.begin(), b.end());
}

TEST(MusicPlayer, TickRuleFromFramesPerTick) {
    EXPECT_EQ(platform::tick_frames(44100, 125), 882u);
    EXPECT_EQ(platform::tick_frames(44100, 150), 735u);
    EXPECT_EQ(platform::tick_frames(44100, 96), 1148u); // 1148.4375 truncated
    EXPECT_EQ(platform::tick_frames(22050, 33), 1670u); // 1670.45...
}

TEST(MusicPlayer, RowStartsFollowSpeedAndTempo) {
    auto song = fixture::song(1, {0});
    fixture::effect(song, 0, 8, 'A', 3);     // speed 3
    fixture::effect(song, 0, 16, 'T', 0x60); // tempo 96: ticks of 1148.4375 frames, truncated
    fixture::effect(song, 0, 24, 'A', 5);
    fixture::effect(song, 0, 24 + 1, 'T', 0xFF);
    fixture::effect(song, 0, 40, 'T', 0x21); // tempo 33, the slowest
    fixture::effect(song, 0, 41, 'A', 1);
    auto player = load(song);
    std::vector<Expected> want = rows_of(0, 0, 7, 6, 125);
    append(want, rows_of(0, 8, 15, 3, 125));
    append(want, rows_of(0, 16, 23, 3, 96));
    append(want, rows_of(0, 24, 24, 5, 96));
    append(want, rows_of(0, 25, 39, 5, 255));
    append(want, rows_of(0, 40, 40, 5, 33));
    append(want, rows_of(0, 41, 63, 1, 33));
    expect_timeline(render_rows(*player, 44100 * 12), want);
}

TEST(MusicPlayer, RowStartsDoNotDependOnTheOutputBuffer) {
    auto song = fixture::song(1, {0});
    fixture::effect(song, 0, 4, 'T', 0x61);
    fixture::effect(song, 0, 9, 'A', 2);
    for (size_t piece : {1u, 37u, 64u, 441u, 4096u}) {
        SCOPED_TRACE("piece " + std::to_string(piece));
        auto player = load(song);
        std::vector<Expected> want = rows_of(0, 0, 3, 6, 125);
        append(want, rows_of(0, 4, 8, 6, 97));
        append(want, rows_of(0, 9, 20, 2, 97));
        expect_timeline(render_rows(*player, 44100 * 3, piece, RATE, 1000), want, RATE, 1000);
    }
}

TEST(MusicPlayer, OtherMixingRateKeepsTheTickRule) {
    auto song = fixture::song(1, {0}, 4, 150);
    auto player = load(song);
    expect_timeline(render_rows(*player, 22050 * 3, 300, 22050), rows_of(0, 0, 40, 4, 150), 22050);
}

TEST(MusicPlayer, PatternBreakShowsFromTheRowItLeadsTo) {
    auto song = fixture::song(2, {0, 1});
    fixture::effect(song, 0, 10, 'C', 0x05); // to row 5 of the next order
    auto player = load(song);
    std::vector<Expected> want = rows_of(0, 0, 10, 6, 125);
    append(want, rows_of(1, 5, 12, 6, 125));
    expect_timeline(render_rows(*player, 44100 * 3), want);
}

TEST(MusicPlayer, PositionJumpShowsFromTheOrderItLeadsTo) {
    auto song = fixture::song(3, {0, 1, 2});
    fixture::effect(song, 0, 3, 'B', 0x02);
    auto player = load(song);
    std::vector<Expected> want = rows_of(0, 0, 3, 6, 125);
    append(want, rows_of(2, 0, 10, 6, 125));
    expect_timeline(render_rows(*player, 44100 * 2), want);
}

TEST(MusicPlayer, OrderListWrapsToPositionZero) {
    auto song = fixture::song(2, {0, 1}, 1, 250); // 1 tick of 441 frames a row
    auto player = load(song);
    std::vector<Expected> want = rows_of(0, 0, 63, 1, 250);
    append(want, rows_of(1, 0, 63, 1, 250));
    append(want, rows_of(0, 0, 63, 1, 250)); // the position decreases
    append(want, rows_of(1, 0, 3, 1, 250));
    expect_timeline(render_rows(*player, 441 * 64 * 3 + 441 * 5), want);
}

TEST(MusicPlayer, SkipMarkersArePassedAndCounted) {
    auto song = fixture::song(2, {0, s3m::ORDER_SKIP, s3m::ORDER_SKIP, 1}, 1, 250);
    auto player = load(song);
    auto rows = render_rows(*player, 441 * 64 * 2 + 441 * 3);
    std::vector<Expected> want = rows_of(0, 0, 63, 1, 250);
    append(want, rows_of(3, 0, 63, 1, 250));
    append(want, rows_of(0, 0, 1, 1, 250));
    expect_timeline(rows, want);
    EXPECT_EQ(rows[64].pattern, 1u);
}

TEST(MusicPlayer, EndMarkerInsideTheListLoopsToZero) {
    auto song = fixture::song(2, {0, s3m::ORDER_END, 1}, 1, 250);
    auto player = load(song);
    std::vector<Expected> want = rows_of(0, 0, 63, 1, 250);
    append(want, rows_of(0, 0, 3, 1, 250));
    expect_timeline(render_rows(*player, 441 * 64 + 441 * 5), want);
}

// The format notes' worked example: orders 0, skip, 1, 2; a break to row 16, speed and tempo
// changes; 11.1067 s to the end of the list.
TEST(MusicPlayer, WorkedExampleOfBreakSkipSpeedAndTempo) {
    auto song = fixture::song(3, {0, s3m::ORDER_SKIP, 1, 2, s3m::ORDER_END, s3m::ORDER_END});
    fixture::effect(song, 0, 32, 'C', 0x16);
    fixture::effect(song, 1, 16, 'A', 0x03);
    song.patterns[2].at(0, 0).command = s3m::command('T');
    song.patterns[2].at(0, 0).info = 0x96;
    song.patterns[2].at(1, 0).command = s3m::command('A'); // speed 4 from order 3's row 1
    song.patterns[2].at(1, 0).info = 0x04;
    auto player = load(song);
    std::vector<Expected> want = rows_of(0, 0, 32, 6, 125);
    append(want, rows_of(2, 16, 63, 3, 125));
    append(want, rows_of(3, 0, 0, 3, 150));
    append(want, rows_of(3, 1, 63, 4, 150));
    append(want, rows_of(0, 0, 0, 4, 150)); // speed and tempo carry over the loop
    expect_timeline(render_rows(*player, 44100 * 12), want);
}

TEST(MusicPlayer, StartAtAnOrderPosition) {
    auto song = fixture::song(3, {0, 1, 2}, 2, 200);
    auto player = load(song);
    RowTimeline timeline;
    std::vector<float> buffer(2 * 256);
    player->start(2);
    EXPECT_EQ(player->start_row().order, 2u);
    EXPECT_EQ(player->start_row().pattern, 2u);
    player->render(RATE, 77, buffer, timeline);
    RowTimeline::Cursor cursor;
    RowStamp r;
    ASSERT_TRUE(timeline.row_at(77, cursor, &r));
    EXPECT_EQ(r.sample, 77u);
    EXPECT_EQ(r.order, 2u);
    EXPECT_EQ(r.row, 0u);
    EXPECT_FALSE(timeline.row_at(76, cursor, &r));
}

// Nobody hears it (no device, no WAV file, no film): the module is mixed the cheapest way. Its
// rows start on the same samples as when it is heard (a tempo command included), and heard again
// it sounds as it did.
TEST(MusicPlayer, UnheardPlaysTheSameRows) {
    auto tempo_change = fixture::song(2, {0, 1}, 1, 250);
    fixture::effect(tempo_change, 0, 5, 'T', 0x61);
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        uint32_t order;
        uint64_t frames;
    };
    auto show_module = [](const char* name) {
        std::string s = test::read_file(std::string(ZELKMIRL_DATA_DIR) + "/" + name);
        return std::vector<uint8_t>(s.begin(), s.end());
    };
    const Case cases[] = {{"tempo change", fixture::bytes(tempo_change), 0, RATE * 4},
                          {"mirl-kob.s3m", show_module("mirl-kob.s3m"), 0, RATE * 100},
                          {"mirl-vut.s3m from order 3", show_module("mirl-vut.s3m"), 3, RATE * 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LoadError error;
        auto player = ModulePlayer::load_memory(c.bytes, &error);
        ASSERT_TRUE(player);
        std::vector<float> sound, unheard_sound, sound_again;
        auto heard = render_rows(*player, c.frames, 512, RATE, 0, true, c.order, &sound);
        auto unheard = render_rows(*player, c.frames, 512, RATE, 0, false, c.order, &unheard_sound);
        ASSERT_EQ(heard.size(), unheard.size());
        for (size_t i = 0; i < heard.size(); ++i) {
            SCOPED_TRACE("row entry " + std::to_string(i));
            EXPECT_EQ(unheard[i].sample, heard[i].sample);
            EXPECT_EQ(unheard[i].order, heard[i].order);
            EXPECT_EQ(unheard[i].row, heard[i].row);
            EXPECT_EQ(unheard[i].speed, heard[i].speed);
            EXPECT_EQ(unheard[i].tempo, heard[i].tempo);
        }
        EXPECT_NE(unheard_sound, sound);
        render_rows(*player, c.frames, 512, RATE, 0, true, c.order, &sound_again);
        EXPECT_EQ(sound_again, sound);
    }
}

} // namespace

namespace {

// A seek's landing: the module resumed at a row, part-way into it, stamps that row where the
// output plays it and every later row on the sample a whole run has it on; its sound fades in
// and is then close to the whole run's (the module's own seek rings the notes on from their
// sample positions; not every note comes back exactly).
TEST(MusicPlayer, ResumedPartWayIntoARowKeepsTheWholeRunsRows) {
    std::string s = test::read_file(std::string(ZELKMIRL_DATA_DIR) + "/mirl-vut.s3m");
    std::vector<uint8_t> bytes(s.begin(), s.end());
    platform::LoadError error;
    auto player = ModulePlayer::load_memory(bytes, &error);
    ASSERT_TRUE(player);
    std::vector<float> whole_sound;
    auto whole = render_rows(*player, RATE * 230, 512, RATE, 0, true, 0, &whole_sound);
    ASSERT_GT(whole.size(), 1800u);
    for (size_t i = 40; i < 1800; i += 220) {
        SCOPED_TRACE("row entry " + std::to_string(i));
        ASSERT_LT(i + 40, whole.size());
        const RowStamp& at = whole[i];
        const uint64_t into = (whole[i + 1].sample - at.sample) / 2 + 3;
        const uint64_t landing = at.sample + into;
        player->resume_at(at.order, at.row, into);
        std::vector<float> sound;
        auto rows = render_rows(*player, RATE * 3, 512, RATE, landing, true, at.order, &sound);
        ASSERT_GE(rows.size(), 20u);
        EXPECT_EQ(rows[0].sample, landing);
        EXPECT_EQ(rows[0].order, at.order);
        EXPECT_EQ(rows[0].row, at.row);
        for (size_t k = 1; k < 20; ++k) {
            EXPECT_EQ(rows[k].sample, whole[i + k].sample) << k;
            EXPECT_EQ(rows[k].order, whole[i + k].order) << k;
            EXPECT_EQ(rows[k].row, whole[i + k].row) << k;
        }
        // Silent at the cut, then the whole run's sound within a small error.
        EXPECT_EQ(sound[0], 0.0f);
        double worst = 0, worst_all = 0;
        size_t differing = 0;
        for (size_t k = 2 * 220; k < sound.size() && 2 * landing + k < whole_sound.size(); ++k) {
            double d = std::fabs(double{sound[k]} - whole_sound[2 * landing + k]);
            if (k < 2 * 8820) worst = std::max(worst, d);
            worst_all = std::max(worst_all, d);
            differing += d != 0;
        }
        // Mostly below a 16-bit step (1 / 32768), float rounding; where a note rings across the
        // landing it may differ as long as it rings, but it is the same music.
        EXPECT_LT(worst, 0.5);
        std::printf("resumed at order %u row %u: first 200 ms differ by at most %.3g, 3 s by %.3g "
                    "(%zu samples differ)\n",
                    at.order, at.row, worst, worst_all, differing);
    }
}

} // namespace
