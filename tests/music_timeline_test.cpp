// The row timeline ring: lookups by sample, a reader far behind, clearing, and a concurrent
// producer.
#include "platform/audio/audio_timeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using platform::RowStamp;
using platform::RowTimeline;

RowStamp stamp(uint64_t sample, uint32_t row) {
    return {sample, row / 64, 0, row % 64, 6, 125};
}

TEST(MusicTimeline, AnswersTheLastRowStartedAtOrBeforeTheSample) {
    RowTimeline t;
    RowTimeline::Cursor c;
    RowStamp r;
    EXPECT_FALSE(t.row_at(0, c, &r)) << "empty";
    for (uint32_t i = 0; i < 10; ++i) t.push(stamp(1000 + 100 * i, i));
    struct {
        uint64_t sample;
        bool found;
        uint32_t row;
    } cases[] = {{999, false, 0}, {1000, true, 0}, {1099, true, 0},  {1100, true, 1},
                 {1550, true, 5}, {1900, true, 9}, {99999, true, 9}, {1250, true, 2}};
    for (auto& k : cases) {
        SCOPED_TRACE(k.sample);
        ASSERT_EQ(t.row_at(k.sample, c, &r), k.found);
        if (k.found) {
            EXPECT_EQ(r.row, k.row);
        }
    }
    uint64_t next = 0;
    ASSERT_TRUE(t.row_at(1250, c, &r));
    ASSERT_TRUE(t.next_start(c, &next));
    EXPECT_EQ(next, 1300u);
    ASSERT_TRUE(t.row_at(1950, c, &r));
    EXPECT_FALSE(t.next_start(c, &next)) << "row 9 is the last rendered";
}

TEST(MusicTimeline, ReaderAWholeRingBehindSkipsToTheRowsStillHeld) {
    RowTimeline t;
    RowTimeline::Cursor c;
    RowStamp r;
    t.push(stamp(0, 0));
    ASSERT_TRUE(t.row_at(0, c, &r));
    uint32_t n = 3 * RowTimeline::CAPACITY + 7;
    for (uint32_t i = 1; i < n; ++i) t.push(stamp(10 * uint64_t{i}, i));
    ASSERT_TRUE(t.row_at(10 * uint64_t{n - 2} + 5, c, &r));
    EXPECT_EQ(r.row, (n - 2) % 64);
    EXPECT_EQ(r.sample, 10 * uint64_t{n - 2});
    // A sample older than every row held: there is no answer for it any more.
    EXPECT_FALSE(t.row_at(5, c, &r));
}

TEST(MusicTimeline, ClearForgetsEveryRow) {
    RowTimeline t;
    RowTimeline::Cursor c;
    RowStamp r;
    for (uint32_t i = 0; i < 5; ++i) t.push(stamp(100 * i, i));
    ASSERT_TRUE(t.row_at(450, c, &r));
    t.clear();
    EXPECT_FALSE(t.row_at(450, c, &r));
    t.push(stamp(500, 40));
    EXPECT_FALSE(t.row_at(499, c, &r));
    ASSERT_TRUE(t.row_at(500, c, &r));
    EXPECT_EQ(r.row, 40u);
}

// The reader never sees a torn row: every field of a stamp comes from the same push. The
// producer waits at the end of each batch until the reader has checked that batch's last row,
// so on any machine the reader checks rows all through the producer's run, most of them while
// the next pushes are being written.
TEST(MusicTimeline, ConcurrentReaderSeesWholeRows) {
    RowTimeline t;
    constexpr uint64_t ROWS = 200000, BATCH = 512; // the reader is never half a ring behind
    std::atomic<uint64_t> pushed{0}, checked_up_to{0};
    std::atomic<bool> reader_done{false};
    std::thread producer([&] {
        for (uint64_t i = 0; i < ROWS; ++i) {
            RowStamp s{i * 3,
                       static_cast<uint32_t>(i),
                       static_cast<uint32_t>(i * 7),
                       static_cast<uint32_t>(i % 64),
                       static_cast<uint32_t>(i * 11),
                       static_cast<uint32_t>(i * 13)};
            t.push(s);
            pushed.store(i + 1, std::memory_order_release);
            if ((i + 1) % BATCH == 0)
                while (checked_up_to.load(std::memory_order_acquire) < i + 1 && !reader_done)
                    std::this_thread::yield();
        }
    });
    RowTimeline::Cursor c;
    RowStamp r;
    uint64_t checks = 0;
    while (checked_up_to.load() < ROWS) {
        const uint64_t p = pushed.load(std::memory_order_acquire);
        if (p == 0) continue;
        // Row p - 1 is still held and is the last to start at or before its own sample,
        // whatever was pushed since.
        const uint64_t i = p - 1;
        if (!t.row_at(i * 3, c, &r)) {
            ADD_FAILURE() << "row " << i << " lost with " << pushed.load() << " pushed";
            break;
        }
        ++checks;
        if (r.sample != i * 3 || r.order != static_cast<uint32_t>(i) ||
            r.pattern != static_cast<uint32_t>(i * 7) || r.row != static_cast<uint32_t>(i % 64) ||
            r.speed != static_cast<uint32_t>(i * 11) || r.tempo != static_cast<uint32_t>(i * 13)) {
            ADD_FAILURE() << "row " << i << " read as sample " << r.sample << ", order " << r.order
                          << ", pattern " << r.pattern << ", row " << r.row << ", speed " << r.speed
                          << ", tempo " << r.tempo;
            break;
        }
        checked_up_to.store(p, std::memory_order_release);
    }
    reader_done = true; // a reader that stopped early lets the producer finish
    producer.join();
    EXPECT_GE(checks, ROWS / BATCH);
}

} // namespace
