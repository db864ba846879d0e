// The composed modules: valid S3M that both players time alike, 64-row patterns without jumps,
// the lengths and accents the scenes wait for, clean levels, and the same bytes every run.
#include "music/s3m_writer.h"
#include "test_support.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
#include <string>
#include <vector>
#include <xmp.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The string's chars become uint8_t here, so a byte such as 0xFF reads as 255 and not as -1 in the
// comparisons below.
Bytes load(const std::string& name) {
    std::string s = test::read_file(std::string(ZELKMIRL_DATA_DIR) + "/" + name);
    return Bytes(s.begin(), s.end());
}

// Low byte first: 0x34 0x12 gives 0x1234. Bounds are checked with at(), so an offset past the end
// throws and fails the test instead of reading beyond the buffer.
unsigned u16(const Bytes& b, size_t at) {
    return b.at(at) | (b.at(at + 1) << 8);
}
unsigned long u32(const Bytes& b, size_t at) {
    return u16(b, at) | (static_cast<unsigned long>(u16(b, at + 2)) << 16);
}

// A reading of the file by the format's own rules, independent of the writer.
struct Event {
    // A cell without a note keeps note -1 and instrument 0; one without an effect keeps command
    // and info 0. Commands count letters from A = 1.
    int channel;
    int note;
    int instrument;
    int command;
    int info;
};
struct Reading {
    int speed = 0, tempo = 0;
    std::vector<int> orders;                               // up to the first end marker
    std::vector<std::vector<std::vector<Event>>> patterns; // pattern -> row -> events
    std::vector<int> pattern_lengths;                      // rows each packed pattern holds
};

// Reads the header, then the order list, then follows the pattern pointers and unpacks each
// pattern. The header checks are not fatal, so after a mismatch the reading goes on and the caller
// gets further failures to look at.
Reading read_s3m(const Bytes& b) {
    Reading r;
    EXPECT_EQ(b.at(29), 16);
    EXPECT_EQ(std::string(b.begin() + 44, b.begin() + 48), "SCRM");
    r.speed = b.at(49);
    r.tempo = b.at(50);
    unsigned ord_num = u16(b, 32), ins_num = u16(b, 34), pat_num = u16(b, 36);
    // Stops at the first 255, so padding behind the songs' orders is not counted: the bytes 1, 0,
    // 1, 255 give three positions.
    for (unsigned i = 0; i < ord_num && b.at(96 + i) != 255; ++i) r.orders.push_back(b.at(96 + i));
    // The pointer tables follow the order list, two bytes a pointer, instruments first. With four
    // orders and two samples the pattern pointers start at 96 + 4 + 4 = 104.
    size_t pattern_pointers = 96 + ord_num + 2 * ins_num;
    for (unsigned p = 0; p < pat_num; ++p) {
        // Pointers count 16-byte units, hence the factor.
        size_t at = static_cast<size_t>(u16(b, pattern_pointers + 2 * p)) * 16;
        // The length word counts its own two bytes, so the end is measured from before the step
        // over it.
        size_t end = at + u16(b, at);
        at += 2;
        // One row is open from the start and each zero byte opens the next. Sixty-four terminators
        // therefore leave 65 rows, and the empty last one is dropped after the loop.
        std::vector<std::vector<Event>> rows(1);
        while (at < end) {
            uint8_t what = b.at(at++);
            if (what == 0) {
                rows.emplace_back();
                continue;
            }
            // The low five bits are the channel and the three high bits tell which fields follow.
            // 0xA1 is channel 1 with note, instrument, command and info, four more bytes in all.
            Event e{what & 31, -1, 0, 0, 0};
            if (what & 0x20) e.note = b.at(at), e.instrument = b.at(at + 1), at += 2;
            // The volume is not kept, but its byte must be stepped over or the command would be
            // read one byte too early.
            if (what & 0x40) at += 1;
            if (what & 0x80) e.command = b.at(at), e.info = b.at(at + 1), at += 2;
            rows.back().push_back(e);
        }
        rows.pop_back(); // the last terminator opens no row
        r.pattern_lengths.push_back(static_cast<int>(rows.size()));
        r.patterns.push_back(rows);
    }
    return r;
}

// A tick lasts 2.5 / tempo seconds and a row lasts speed ticks: speed 6 at tempo 125 gives 0.12 s.
// This holds for the whole song as long as no effect changes speed or tempo.
double row_seconds(const Reading& r) {
    return 2.5 * r.speed / r.tempo;
}

struct Module {
    const char* file;
    // The shortest order list that still has the positions the show waits for in this module.
    size_t min_positions;
};
const Module MODULES[] = {{"mirl-kob.s3m", 26}, {"mirl-vut.s3m", 32}};

TEST(Modules, StructureTheScenesCountOn) {
    for (const Module& m : MODULES) {
        SCOPED_TRACE(m.file);
        Reading r = read_s3m(load(m.file));
        double row = row_seconds(r);
        EXPECT_GE(row, 0.1);
        EXPECT_LE(row, 0.13);
        EXPECT_GE(r.orders.size(), m.min_positions);
        // A position is an index into this list, so each entry has to be a real pattern: a skip
        // marker would use up an index without playing.
        for (int o : r.orders) {
            EXPECT_NE(o, 254) << "skip markers shift the positions the scenes wait for";
            EXPECT_LT(o, static_cast<int>(r.patterns.size()));
        }
        for (size_t p = 0; p < r.patterns.size(); ++p) {
            EXPECT_EQ(r.pattern_lengths[p], 64) << "pattern " << p;
            for (const auto& events : r.patterns[p])
                for (const Event& e : events) {
                    // B jumps, C breaks and SE delays change when rows and positions come;
                    // A and T would make row lengths differ from the header's.
                    EXPECT_NE(e.command, 2);
                    EXPECT_NE(e.command, 3);
                    // Command 19 keeps its sub-command in the high half of info, so 0xE3 is
                    // refused while 0xD3 passes.
                    EXPECT_FALSE(e.command == 19 && (e.info >> 4) == 0xE);
                    EXPECT_NE(e.command, 1);
                    EXPECT_NE(e.command, 20);
                }
        }
    }
}

// The position goes through the order list to a pattern first. Notes 254 and 255 are the format's
// note cut and empty note, and the instrument must be set too, so the cell really starts a sound.
// The indexes are not checked.
bool has_note(const Reading& r, int position, int row) {
    for (const Event& e : r.patterns[static_cast<size_t>(r.orders[static_cast<size_t>(position)])]
                                    [static_cast<size_t>(row)])
        if (e.note >= 0 && e.note < 254 && e.instrument > 0) return true;
    return false;
}

TEST(Modules, AccentsWherePicturesChange) {
    for (const Module& m : MODULES) {
        Reading r = read_s3m(load(m.file));
        for (size_t pos = 0; pos < r.orders.size(); ++pos)
            EXPECT_TRUE(has_note(r, static_cast<int>(pos), 0)) << m.file << " position " << pos;
    }
    // The growing tree (4-6) and the slideshow (13-14) change pictures on every 16th row.
    Reading second = read_s3m(load("mirl-vut.s3m"));
    // Row 0 of these positions is covered by the loop above, so the three rows here complete the
    // steps of 16.
    for (int pos : {4, 5, 6, 13, 14})
        for (int row : {16, 32, 48}) EXPECT_TRUE(has_note(second, pos, row)) << pos << ":" << row;
}

TEST(Modules, BothPlayersTimeThemAlike) {
    for (const Module& m : MODULES) {
        SCOPED_TRACE(m.file);
        Bytes bytes = load(m.file);
        Reading r = read_s3m(bytes);
        // Positions times 64 rows times the row length; 26 positions at 0.12 s would be 199.68 s.
        // The formula relies on what the structure test demands: full patterns and no jumps or
        // tempo changes.
        double expected = static_cast<double>(r.orders.size()) * 64 * row_seconds(r);

        std::ostringstream log;
        openmpt::module mod(bytes, log);
        EXPECT_EQ(mod.get_num_subsongs(), 1) << "an unreachable order makes a second subsong";
        EXPECT_NEAR(mod.get_duration_seconds(), expected, 0.005);

        xmp_context ctx = xmp_create_context();
        ASSERT_EQ(xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())),
                  0);
        xmp_module_info info{};
        xmp_get_module_info(ctx, &info);
        // Like the subsong count above: orders that cannot be reached from the start would form a
        // second sequence.
        EXPECT_EQ(info.num_sequences, 1);
        // libxmp gives the duration in milliseconds, libopenmpt in seconds.
        EXPECT_NEAR(info.seq_data[0].duration / 1000.0, expected, 0.005);
        xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
}

// Every looped sample continues across its loop end as smoothly as it runs inside the loop.
TEST(Modules, LoopsJoinWithoutAStep) {
    for (const Module& m : MODULES) {
        Bytes b = load(m.file);
        unsigned ord_num = u16(b, 32), ins_num = u16(b, 34);
        for (unsigned i = 0; i < ins_num; ++i) {
            // The instrument pointers come directly after the order list, again in 16-byte units.
            size_t h = static_cast<size_t>(u16(b, 96 + ord_num + 2 * i)) * 16;
            ASSERT_EQ(std::string(b.begin() + h + 76, b.begin() + h + 80), "SCRS");
            unsigned long length = u32(b, h + 16), start = u32(b, h + 20), end = u32(b, h + 24);
            // The data pointer has 24 bits, with the top byte stored ahead of the low word. A top
            // byte of 0 and a low word of 0x0123 put the data at 0x1230.
            size_t data = ((static_cast<size_t>(b.at(h + 13)) << 16) | u16(b, h + 14)) * 16;
            // Below this limit the pointer fits in its low word and the top byte is zero.
            EXPECT_LT(data, 0x100000u);
            // Bit 0 of the flags marks a loop; a sample without one has no join to test.
            if (!(b.at(h + 31) & 1)) continue;
            ASSERT_EQ(b.at(h + 31) & 4, 4) << "the instruments are 16-bit";
            // The loop end is exclusive, so it may equal the length, and the last sample played
            // before the jump back is end - 1.
            ASSERT_LT(start, end);
            ASSERT_LE(end, length);
            // Samples are stored unsigned with 32768 added; taking it off gives the signed value,
            // so a stored 0 is -32768.
            auto at = [&](unsigned long k) {
                return static_cast<int>(u16(b, data + 2 * k)) - 32768;
            };
            // The biggest step between neighbours inside the loop is the measure for the join. For
            // 0, 3, 5, 2 it is 3, and the join from 2 back to 0 is a step of 2, which passes.
            int largest = 0;
            for (unsigned long k = start + 1; k < end; ++k)
                largest = std::max(largest, std::abs(at(k) - at(k - 1)));
            EXPECT_LE(std::abs(at(start) - at(end - 1)), largest) << m.file << " sample " << i + 1;
        }
    }
}

// Rendered as the show plays it: no clipping, peaks below -0.5 dBFS, no silent position, and
// the opening is calmer than the objects' groove.
TEST(Modules, LevelsLeaveHeadroom) {
    for (const Module& m : MODULES) {
        SCOPED_TRACE(m.file);
        Bytes bytes = load(m.file);
        Reading r = read_s3m(bytes);
        std::ostringstream log;
        openmpt::module mod(bytes, log);
        const int rate = 44100;
        // One read per order position keeps rms indexed by position. At 0.12 s a row this is
        // 338688 frames.
        const size_t per_position = static_cast<size_t>(std::lround(64 * row_seconds(r) * rate));
        std::vector<float> left(per_position), right(per_position);
        std::vector<double> rms;
        float peak = 0.0f;
        for (size_t pos = 0; pos < r.orders.size(); ++pos) {
            size_t got = mod.read(rate, per_position, left.data(), right.data());
            // A short read would mean the module ended before its last position, and the later
            // levels would belong to the wrong places.
            ASSERT_EQ(got, per_position);
            double sum = 0.0;
            for (size_t i = 0; i < got; ++i) {
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
                sum += static_cast<double>(left[i]) * left[i] +
                       static_cast<double>(right[i]) * right[i];
            }
            // Mean power of both channels in decibels. The added 1e-12 keeps the logarithm finite:
            // pure silence comes out as -120, well under the limit of -40 below.
            rms.push_back(10.0 * std::log10(sum / (2.0 * got) + 1e-12));
        }
        // The peak is an amplitude, so the factor is 20 here and 10 for the power above. -0.5 dB
        // is a sample value of about 0.944.
        EXPECT_LT(20.0 * std::log10(peak), -0.5);
        for (size_t pos = 0; pos < rms.size(); ++pos)
            EXPECT_GT(rms[pos], -40.0) << "position " << pos;
        if (std::string(m.file) == "mirl-kob.s3m") {
            // Averaging two neighbouring positions evens out single patterns; the groove has to be
            // more than 2 dB louder. Index 13 exists because the structure test asks for 26
            // positions.
            double calm = (rms[0] + rms[1]) / 2, groove = (rms[12] + rms[13]) / 2;
            EXPECT_LT(calm + 2.0, groove);
        }
    }
}

TEST(Modules, ComposerWritesTheSameBytesEveryRun) {
    std::string a = test::temp_dir("compose_a"), b = test::temp_dir("compose_b");
    // Two runs into separate folders, so neither can pass by finding the other's output.
    ASSERT_EQ(test::run_program({a}, a, ZELKMIRL_COMPOSE_BIN).status, 0);
    ASSERT_EQ(test::run_program({b}, b, ZELKMIRL_COMPOSE_BIN).status, 0);
    for (const Module& m : MODULES) {
        std::string first = test::read_file(a + "/" + m.file);
        // Two empty results would compare equal, so that is ruled out first.
        EXPECT_FALSE(first.empty());
        EXPECT_EQ(first, test::read_file(b + "/" + m.file)) << m.file;
        // The modules in the data folder must also be what the composer writes now.
        EXPECT_EQ(first, test::read_file(std::string(ZELKMIRL_DATA_DIR) + "/" + m.file)) << m.file;
    }
}

TEST(Modules, ComposerWithoutAFolderSaysHowToCallIt) {
    test::RunResult r = test::run_program({}, ZELKMIRL_DATA_DIR, ZELKMIRL_COMPOSE_BIN);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "usage: zelkmirl-compose OUTPUT_DIR\n");
}

// The writer refuses what the format cannot hold instead of writing a broken file.
TEST(S3mWriter, RejectsSongsTheFormatCannotHold) {
    // The smallest song the writer accepts. Each case starts from a fresh one and spoils a single
    // thing, so the exception can be put down to that change.
    auto valid = [] {
        s3m::Song s;
        s.channel_settings = {0};
        s.pan = {7};
        s.patterns.resize(1);
        s.orders = {0};
        return s;
    };
    EXPECT_NO_THROW(s3m::write_s3m(valid()));
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(s3m::Song&);
    };
    const Case cases[] = {
        {"order past the patterns", [](s3m::Song& s) { s.orders = {1}; }},
        {"note on a channel not set up",
         [](s3m::Song& s) {
             // Channel 3 is used while one channel is set up. The instrument stays 0 so that a
             // missing sample cannot be the reason for the refusal.
             s.patterns[0].at(0, 3).instrument = 0, s.patterns[0].at(0, 3).note = 0x40;
         }},
        {"missing sample", [](s3m::Song& s) { s.patterns[0].at(0, 0).instrument = 1; }},
        {"channel setting used twice",
         [](s3m::Song& s) {
             // The pan list grows along with the settings, so their sizes still agree and the
             // repeated setting is what is wrong.
             s.channel_settings = {0, 0}, s.pan = {7, 7};
         }},
        {"loop beyond the data",
         [](s3m::Song& s) {
             s3m::Sample x;
             x.pcm.assign(10, 0);
             // Ten samples allow an exclusive end of up to 10; 11 is the first value too far.
             x.loop = true, x.loop_start = 2, x.loop_end = 11;
             s.samples.push_back(x);
         }},
        {"tempo the players read differently", [](s3m::Song& s) { s.tempo = 32; }},
    };
    for (const Case& c : cases) {
        s3m::Song s = valid();
        c.spoil(s);
        EXPECT_THROW(s3m::write_s3m(s), std::invalid_argument) << c.what;
    }
}

// A two-sample song as bytes, read back by the format's rules.
TEST(S3mWriter, LaysOutHeaderPatternsAndSamples) {
    s3m::Song s;
    s.title = "t";
    s.channel_settings = {0, 8};
    s.pan = {2, 13};
    s.patterns.resize(2);
    // Row 5, channel 1 of the second pattern, with all fields filled, so that each flag bit and
    // the order of the packed bytes are exercised. The volume 40 is skipped by the reader.
    s.patterns[1].at(5, 1) = {s3m::note(4, 9), 2, 40, s3m::command('D'), 0x01};
    s.orders = {1, 0, 1};
    s3m::Sample a;
    // The two ends and the middle of the 16-bit range show the shift to unsigned storage.
    a.pcm = {-32768, 0, 32767};
    s3m::Sample b;
    b.sixteen_bit = false;
    b.pcm = {-128, 0, 127, 5};
    b.loop = true, b.loop_start = 1, b.loop_end = 4;
    s.samples = {a, b};
    Bytes out = s3m::write_s3m(s);

    EXPECT_EQ(u16(out, 32), 4u); // three orders padded with an end marker
    EXPECT_EQ(out.at(96 + 3), 255);
    EXPECT_EQ(out.at(64), 0);
    EXPECT_EQ(out.at(65), 8);
    // A channel slot that is not set up holds 255.
    EXPECT_EQ(out.at(66), 255);
    // This value announces the pan table behind the pointers.
    EXPECT_EQ(out.at(53), 0xFC);
    // After the 96-byte header come four orders, two sample pointers and two pattern pointers: the
    // table starts at 108.
    size_t pan = 96 + 4 + 2 * 2 + 2 * 2;
    // A set pan is stored with 0x20 added: 2 becomes 0x22 and 13 becomes 0x2D. An unused channel
    // has 0x08, without that bit.
    EXPECT_EQ(out.at(pan), 0x22);
    EXPECT_EQ(out.at(pan + 1), 0x2D);
    EXPECT_EQ(out.at(pan + 2), 0x08);

    Reading r = read_s3m(out);
    ASSERT_EQ(r.patterns.size(), 2u);
    EXPECT_EQ(r.pattern_lengths[0], 64);
    ASSERT_EQ(r.patterns[1][5].size(), 1u);
    Event e = r.patterns[1][5][0];
    EXPECT_EQ(e.channel, 1);
    // Octave 4 goes in the high half and semitone 9 in the low half.
    EXPECT_EQ(e.note, 0x49);
    EXPECT_EQ(e.instrument, 2);
    EXPECT_EQ(e.command, 4);
    EXPECT_EQ(e.info, 1);

    size_t h = static_cast<size_t>(u16(out, 96 + 4 + 2)) * 16; // second sample header
    EXPECT_EQ(u32(out, h + 16), 4u);
    EXPECT_EQ(u32(out, h + 20), 1u);
    EXPECT_EQ(u32(out, h + 24), 4u);
    EXPECT_EQ(out.at(h + 31), 1); // looped, 8-bit
    size_t data = static_cast<size_t>(u16(out, h + 14)) * 16;
    EXPECT_EQ(data % 16, 0u);
    EXPECT_EQ(out.at(data), 0); // unsigned: -128 + 128
    EXPECT_EQ(out.at(data + 2), 255);
    size_t ha = static_cast<size_t>(u16(out, 96 + 4)) * 16;
    size_t data_a = static_cast<size_t>(u16(out, ha + 14)) * 16;
    EXPECT_EQ(u16(out, data_a), 0u);         // -32768 + 32768
    // The third sample, two bytes each, so it lies 4 bytes in.
    EXPECT_EQ(u16(out, data_a + 4), 65535u); // 32767 + 32768
    EXPECT_EQ(out.at(ha + 31), 4);           // 16-bit, no loop
}

} // namespace
