// Scream Tracker 3 module writer: samples, 64-row patterns and an order list to .s3m bytes.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace s3m {

constexpr int ROWS = 64;
constexpr int MAX_CHANNELS = 16; // PCM channels a module may use
constexpr uint8_t NO_NOTE = 255;
constexpr uint8_t NOTE_CUT = 254;
constexpr uint8_t NO_VOLUME = 255;
// Both markers lie above the highest pattern number, 253, which is why check() stops at 254
// patterns.
constexpr uint8_t ORDER_SKIP = 254;
constexpr uint8_t ORDER_END = 255;

// Note byte: octave 0..7, semitone 0..11 (C = 0); C-4 plays a sample at its c2spd.
constexpr uint8_t note(int octave, int semitone) {
    // The octave fills the high nibble: note(5, 2) is 0x52. The arguments are not range-checked
    // here; check() tests the finished cells.
    return static_cast<uint8_t>((octave << 4) | semitone);
}

// Effect letters as command numbers (A = 1 ... Z = 26).
constexpr uint8_t command(char letter) {
    return static_cast<uint8_t>(letter - 'A' + 1);
}

// One channel's entry in one row. A fresh cell has nothing set, and the fields are independent, so
// a cell may carry a volume or a command without a note.
struct Cell {
    uint8_t note = NO_NOTE;
    uint8_t instrument = 0; // 0 = none, else 1..number of samples
    uint8_t volume = NO_VOLUME;
    uint8_t command = 0; // 0 = none, else 1..26
    uint8_t info = 0;
    bool empty() const {
        // info does not count: a parameter without a command is dropped when the pattern is
        // packed.
        return note == NO_NOTE && instrument == 0 && volume == NO_VOLUME && command == 0;
    }
};

struct Pattern {
    std::array<std::array<Cell, MAX_CHANNELS>, ROWS> rows{};
    // Both indexes are bounds-checked. A negative row or channel turns into a huge unsigned index
    // and throws std::out_of_range.
    Cell& at(int row, int channel) { return rows.at(row).at(channel); }
    const Cell& at(int row, int channel) const { return rows.at(row).at(channel); }
};

struct Sample {
    std::string name;         // up to 27 characters
    std::string filename;     // up to 12 characters
    std::vector<int16_t> pcm; // signed; -128..127 for 8-bit samples
    bool sixteen_bit = true;
    bool loop = false;
    uint32_t loop_start = 0; // in samples
    uint32_t loop_end = 0;   // in samples, exclusive
    uint8_t volume = 64;     // default volume 0..64
    uint32_t c2spd = 8363;   // playback rate in Hz for C-4
};

struct Song {
    std::string title;   // up to 27 characters
    uint8_t speed = 6;   // ticks per row
    // At the defaults a tick lasts 2.5 / 125 = 0.02 s, a row of 6 ticks 0.12 s and a 64-row
    // pattern 7.68 s.
    uint8_t tempo = 125; // 2.5 / tempo seconds per tick
    uint8_t global_volume = 64;
    uint8_t master_volume = 0xB0; // stereo, mixing volume 48
    // One entry per channel: 0..7 left, 8..15 right; pan 0 (left) .. 15 (right).
    std::vector<uint8_t> channel_settings;
    std::vector<uint8_t> pan;
    std::vector<uint8_t> orders; // pattern numbers, ORDER_SKIP, ORDER_END
    std::vector<Sample> samples;
    std::vector<Pattern> patterns;
};

namespace detail {

// Overwrites a byte that already exists; the buffer must be resized first, or at() throws.
inline void put8(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out.at(at) = static_cast<uint8_t>(v);
}
inline void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    put8(out, at, v & 0xFF);
    put8(out, at + 1, (v >> 8) & 0xFF);
}
inline void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    put16(out, at, v & 0xFFFF);
    put16(out, at + 2, v >> 16);
}
inline void put_text(std::vector<uint8_t>& out, size_t at, const std::string& s, size_t max) {
    // Longer text is cut at max without an error. No terminator is written, so the callers
    // zero-fill the buffer beforehand.
    for (size_t i = 0; i < s.size() && i < max; ++i) put8(out, at + i, static_cast<uint8_t>(s[i]));
}
inline void align16(std::vector<uint8_t>& out) {
    // Rounds up to a multiple of 16 and leaves an aligned size alone: 66 becomes 80, and 80 stays
    // 80.
    out.resize((out.size() + 15) / 16 * 16, 0);
}

// Parapointer of the block that starts at the current end of `out` (which is 16-aligned).
inline uint32_t parapointer(const std::vector<uint8_t>& out) {
    // A block starting at 0x100000 would need pointer 65536, one more than a 16-bit field holds.
    // Only the start is tested, so the last block may run past this limit.
    if (out.size() >= 0x100000) throw std::length_error("s3m: data beyond the first MiB");
    return static_cast<uint32_t>(out.size() / 16);
}

// Runs before the first byte is written. The packing functions do not validate anything themselves
// and depend on these limits, for instance on channel numbers staying below 16.
inline void check(const Song& song) {
    auto fail = [](const char* why) { throw std::invalid_argument(std::string("s3m: ") + why); };
    size_t channels = song.channel_settings.size();
    if (channels == 0 || channels > MAX_CHANNELS) fail("1 to 16 channels");
    if (song.pan.size() != channels) fail("one pan value per channel");
    std::array<bool, 16> used{};
    for (uint8_t c : song.channel_settings) {
        // The range test must come first, because used has just 16 entries.
        if (c > 15 || used[c]) fail("channel settings must be distinct values 0..15");
        used[c] = true;
    }
    for (uint8_t p : song.pan)
        if (p > 15) fail("pan 0..15");
    if (song.speed == 0 || song.speed == 255 || song.tempo < 33)
        fail("speed 1..254, tempo 33..255");
    if (song.patterns.empty() || song.patterns.size() > 254) fail("1 to 254 patterns");
    if (song.samples.size() > 99) fail("at most 99 samples");
    if (song.orders.empty()) fail("an order list");
    for (uint8_t o : song.orders)
        if (o < ORDER_SKIP && o >= song.patterns.size()) fail("order names a missing pattern");
    for (const Sample& s : song.samples) {
        // loop_end is exclusive, so it may equal the sample's length; a loop of zero length is
        // refused.
        if (s.loop && (s.loop_start >= s.loop_end || s.loop_end > s.pcm.size()))
            fail("loop must lie inside the sample");
        if (s.volume > 64) fail("sample volume 0..64");
    }
    for (const Pattern& p : song.patterns)
        for (const auto& row : p.rows)
            for (size_t ch = 0; ch < row.size(); ++ch) {
                const Cell& c = row[ch];
                if (c.empty()) continue;
                // write_pattern() walks only the song's channels, so without this test a note on a
                // higher one would vanish silently.
                if (ch >= channels) fail("cell on an unused channel");
                if (c.instrument > song.samples.size()) fail("cell names a missing sample");
                if (c.volume != NO_VOLUME && c.volume > 64) fail("cell volume 0..64");
                if (c.command > 26) fail("command 1..26");
                // NOTE_CUT and NO_NOTE do not split into a valid octave and semitone, hence the
                // exemption.
                if (c.note < NOTE_CUT && ((c.note & 15) > 11 || (c.note >> 4) > 7))
                    fail("note octave 0..7, semitone 0..11");
            }
}

inline void write_sample_header(std::vector<uint8_t>& out, size_t at, const Sample& s,
                                uint32_t data_para) {
    put8(out, at, 1);
    put_text(out, at + 1, s.filename, 12);
    // The pointer's high byte is stored apart from its low 16 bits. parapointer() returns at most
    // 0xFFFF, so this byte is 0.
    put8(out, at + 13, data_para >> 16);
    put16(out, at + 14, data_para & 0xFFFF);
    // Length and loop points are counted in samples, not bytes, for 16-bit data as well.
    put32(out, at + 16, static_cast<uint32_t>(s.pcm.size()));
    put32(out, at + 20, s.loop ? s.loop_start : 0);
    put32(out, at + 24, s.loop ? s.loop_end : 0);
    put8(out, at + 28, s.volume);
    put8(out, at + 31, (s.loop ? 1 : 0) | (s.sixteen_bit ? 4 : 0));
    put32(out, at + 32, s.c2spd);
    put_text(out, at + 48, s.name, 27);
    put_text(out, at + 76, "SCRS", 4);
}

// Packs the rows behind a 16-bit length and leaves the buffer 16-aligned for the next block.
inline void write_pattern(std::vector<uint8_t>& out, const Pattern& p, size_t channels) {
    size_t start = out.size();
    out.resize(start + 2, 0);
    for (const auto& row : p.rows) {
        for (size_t ch = 0; ch < channels; ++ch) {
            const Cell& c = row[ch];
            if (c.empty()) continue;
            // An instrument alone also sets the note flag, since the two bytes travel as a pair;
            // NO_NOTE then fills the note byte.
            bool has_note = c.note != NO_NOTE || c.instrument != 0;
            bool has_volume = c.volume != NO_VOLUME;
            bool has_command = c.command != 0;
            // Channel 3 with a note and a volume becomes 3 | 0x20 | 0x40 = 0x63. A non-empty cell
            // sets at least one flag, so this byte is never 0, the value that ends a row.
            out.push_back(static_cast<uint8_t>(ch | (has_note ? 0x20 : 0) |
                                               (has_volume ? 0x40 : 0) | (has_command ? 0x80 : 0)));
            if (has_note) {
                out.push_back(c.note);
                out.push_back(c.instrument);
            }
            if (has_volume) out.push_back(c.volume);
            if (has_command) {
                out.push_back(c.command);
                out.push_back(c.info);
            }
        }
        out.push_back(0);
    }
    // The length includes its own two bytes but not the padding, so it must be taken before
    // align16(). An empty pattern has 2 + 64 = 66 bytes and occupies 80.
    put16(out, start, static_cast<uint32_t>(out.size() - start));
    align16(out);
}

inline void write_sample_data(std::vector<uint8_t>& out, const Sample& s) {
    for (int16_t v : s.pcm) {
        if (s.sixteen_bit) {
            // Moves the signed range up to start at zero: -32768 becomes 0, and 0 becomes 0x8000,
            // stored low byte first.
            uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v) + 32768);
            out.push_back(static_cast<uint8_t>(u & 0xFF));
            out.push_back(static_cast<uint8_t>(u >> 8));
        } else {
            // Without the clamp a value such as 200 would wrap round to 72 in the byte.
            int32_t c = std::clamp<int32_t>(v, -128, 127);
            out.push_back(static_cast<uint8_t>(c + 128));
        }
    }
    align16(out);
}

} // namespace detail

// The module as bytes: unsigned sample data, a pan table, every block 16-byte aligned.
// Throws std::invalid_argument for a song the format cannot hold.
inline std::vector<uint8_t> write_s3m(const Song& song) {
    using namespace detail;
    check(song);
    std::vector<uint8_t> orders = song.orders;
    // Keeps the order count even: 33 entries get one ORDER_END and are stored as 34.
    if (orders.size() % 2) orders.push_back(ORDER_END);
    size_t channels = song.channel_settings.size();
    size_t n_samples = song.samples.size();
    size_t n_patterns = song.patterns.size();

    std::vector<uint8_t> out(96, 0);
    put_text(out, 0, song.title, 27);
    put8(out, 28, 0x1A);
    put8(out, 29, 16);
    put16(out, 32, static_cast<uint32_t>(orders.size()));
    put16(out, 34, static_cast<uint32_t>(n_samples));
    put16(out, 36, static_cast<uint32_t>(n_patterns));
    put16(out, 40, 0x1320);
    put16(out, 42, 2);
    put_text(out, 44, "SCRM", 4);
    put8(out, 48, song.global_volume);
    put8(out, 49, song.speed);
    put8(out, 50, song.tempo);
    put8(out, 51, song.master_volume);
    put8(out, 52, 16);
    put8(out, 53, 0xFC);
    for (size_t ch = 0; ch < 32; ++ch)
        put8(out, 64 + ch, ch < channels ? song.channel_settings[ch] : 255);
    out.insert(out.end(), orders.begin(), orders.end());
    size_t sample_pointers = out.size();
    size_t pattern_pointers = sample_pointers + 2 * n_samples;
    size_t pan_table = pattern_pointers + 2 * n_patterns;
    // Reserves both pointer lists and the pan table. The pointers are filled in later, as the
    // position of each block becomes known.
    out.resize(pan_table + 32, 0);
    // 0x20 marks an entry as set, so pan 12 is stored as 0x2C; unused channels get a value without
    // the mark.
    for (size_t ch = 0; ch < 32; ++ch)
        put8(out, pan_table + ch, ch < channels ? (0x20 | song.pan[ch]) : 0x08);
    align16(out);

    // The headers precede the patterns but must point at sample data that follows them, so their
    // space is reserved now and filled in by the last loop. 80 bytes are five 16-byte units, which
    // keeps the next block aligned.
    std::vector<size_t> sample_headers;
    for (size_t i = 0; i < n_samples; ++i) {
        put16(out, sample_pointers + 2 * i, parapointer(out));
        sample_headers.push_back(out.size());
        out.resize(out.size() + 80, 0);
    }
    for (size_t i = 0; i < n_patterns; ++i) {
        put16(out, pattern_pointers + 2 * i, parapointer(out));
        write_pattern(out, song.patterns[i], channels);
    }
    for (size_t i = 0; i < n_samples; ++i) {
        // The pointer must be taken before the data is appended, while the buffer still ends where
        // this sample begins.
        write_sample_header(out, sample_headers[i], song.samples[i], parapointer(out));
        write_sample_data(out, song.samples[i]);
    }
    return out;
}

} // namespace s3m
