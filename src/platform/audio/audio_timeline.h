// The row timeline: where each row starts in the output's samples, written by the renderer and
// read by the show's polls without a lock.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

namespace platform {

// One row as the player started it. `sample` counts output frames since the output opened.
struct RowStamp {
    uint64_t sample = 0;
    uint32_t order = 0; // order-list index, skip markers counted
    uint32_t pattern = 0;
    uint32_t row = 0;
    uint32_t speed = 0;
    uint32_t tempo = 0;
};

// Single producer (the renderer), single consumer (the main flow). The producer never waits;
// a consumer that falls a whole ring behind skips to the rows still held.
class RowTimeline {
  public:
    // Rows held: the offline renderer stamps up to about 12 s ahead of the sounding sample, at
    // most about 1,200 rows at the shortest tick a module can have (432 frames).
    static constexpr uint64_t CAPACITY = 4096;

    // Producer: appends a row start (samples must not decrease).
    void push(const RowStamp& stamp);
    // Producer: forgets every row (the module stopped or changed); readers see no row until the
    // next push.
    void clear();

    // A reader's place in the ring; each reader (thread) keeps its own.
    struct Cursor {
        uint64_t index = 0;
        bool valid = false;
    };
    // Consumer: the last row starting at or before `sample`; false when there is none.
    bool row_at(uint64_t sample, Cursor& cursor, RowStamp* out) const;
    // Consumer: the start of the row after the one `cursor` last found, when already rendered.
    bool next_start(const Cursor& cursor, uint64_t* sample) const;

  private:
    struct Slot {
        std::atomic<uint64_t> sample{0};
        std::atomic<uint32_t> order{0}, pattern{0}, row{0}, speed{0}, tempo{0};
    };
    bool read_slot(uint64_t index, RowStamp* out) const;

    std::array<Slot, CAPACITY> slots_;
    std::atomic<uint64_t> claimed_{0}; // slots below this may be being written
    std::atomic<uint64_t> written_{0}; // rows [first_, written_) are complete
    std::atomic<uint64_t> first_{0};
};

} // namespace platform
