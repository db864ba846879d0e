// The row timeline ring: a seqlock per slot, so readers never block the renderer.
#include "platform/audio/audio_timeline.h"

#include <algorithm>

namespace platform {

void RowTimeline::push(const RowStamp& stamp) {
    uint64_t n = written_.load(std::memory_order_relaxed);
    // Announce the overwrite before touching the slot: a reader that sees any new field also
    // sees the claim and discards what it read.
    claimed_.store(n + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    Slot& s = slots_[n % CAPACITY];
    s.sample.store(stamp.sample, std::memory_order_relaxed);
    s.order.store(stamp.order, std::memory_order_relaxed);
    s.pattern.store(stamp.pattern, std::memory_order_relaxed);
    s.row.store(stamp.row, std::memory_order_relaxed);
    s.speed.store(stamp.speed, std::memory_order_relaxed);
    s.tempo.store(stamp.tempo, std::memory_order_relaxed);
    written_.store(n + 1, std::memory_order_release);
}

void RowTimeline::clear() {
    first_.store(written_.load(std::memory_order_relaxed), std::memory_order_release);
}

bool RowTimeline::read_slot(uint64_t index, RowStamp* out) const {
    const Slot& s = slots_[index % CAPACITY];
    out->sample = s.sample.load(std::memory_order_relaxed);
    out->order = s.order.load(std::memory_order_relaxed);
    out->pattern = s.pattern.load(std::memory_order_relaxed);
    out->row = s.row.load(std::memory_order_relaxed);
    out->speed = s.speed.load(std::memory_order_relaxed);
    out->tempo = s.tempo.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    return claimed_.load(std::memory_order_relaxed) <= index + CAPACITY;
}

bool RowTimeline::row_at(uint64_t sample, Cursor& cursor, RowStamp* out) const {
    for (;;) {
        uint64_t end = written_.load(std::memory_order_acquire);
        uint64_t lo = first_.load(std::memory_order_acquire);
        // The oldest slot may be the one the renderer writes next: never read it.
        if (end > CAPACITY - 1) lo = std::max(lo, end - (CAPACITY - 1));
        if (lo >= end) {
            cursor.valid = false;
            return false;
        }
        uint64_t i = cursor.valid && cursor.index >= lo && cursor.index < end ? cursor.index : lo;
        RowStamp here;
        if (!read_slot(i, &here)) continue;
        if (here.sample > sample) {
            // The cursor ran ahead of this sample (a new module, or an early row): search again
            // from the oldest row still held.
            if (i == lo) {
                cursor.valid = false;
                return false;
            }
            cursor.valid = false;
            continue;
        }
        bool torn = false;
        RowStamp next;
        while (i + 1 < end) {
            if (!read_slot(i + 1, &next)) {
                torn = true;
                break;
            }
            if (next.sample > sample) break;
            ++i;
            here = next;
        }
        if (torn) continue;
        cursor = {i, true};
        *out = here;
        return true;
    }
}

bool RowTimeline::next_start(const Cursor& cursor, uint64_t* sample) const {
    if (!cursor.valid) return false;
    uint64_t end = written_.load(std::memory_order_acquire);
    if (cursor.index + 1 >= end) return false;
    RowStamp next;
    if (!read_slot(cursor.index + 1, &next)) return false;
    *sample = next.sample;
    return true;
}

} // namespace platform
