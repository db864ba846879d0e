// Writing music into patterns: pitches, chords, drum lines, melodies, pads, basses and arpeggios.
#pragma once
#include "s3m_writer.h"

#include <array>
#include <string>
#include <vector>

namespace score {

constexpr int BAR = 16; // rows per 4/4 bar: four rows per beat

// Pitch as semitones from C-0: "D5" = 62, "Bb3" = 46, "F#4" = 54.
int pitch(const std::string& name);

struct Chord {
    int root = 0;               // pitch class 0..11
    std::vector<int> intervals; // semitones above the root, root included as 0
};
// "Dm", "Bb", "Gm7", "Fmaj7", "Asus4", "Csus2", "Em9", "D7", "Dadd9", "A/C#"-style slashes not
// used.
Chord chord(const std::string& name);

// Four chords per pattern, one per bar.
using Bars = std::array<Chord, 4>;
Bars bars(const std::string& a, const std::string& b, const std::string& c, const std::string& d);

// Channels the helpers write to.
struct Band {
    int kick, snare, hat, crash, bass, pad_low, pad_mid, pad_high, lead, echo, arp, extra;
};

// Cell helpers: volume < 0 leaves the sample's default volume.
void put_note(s3m::Pattern& p, int row, int ch, int pitch, int instrument, int volume = -1);
void put_cut(s3m::Pattern& p, int row, int ch);
void put_volume(s3m::Pattern& p, int row, int ch, int volume);
void put_effect(s3m::Pattern& p, int row, int ch, char letter, uint8_t info);

// A drum line: one character per row, the line repeated to fill the pattern.
// 'X' = volume 64, 'x' = 48, 'o' = 30, '.' = nothing; volumes are scaled by `level` / 64.
void drums(s3m::Pattern& p, int ch, int instrument, const std::string& line, int level = 64,
           int from_row = 0, int to_row = s3m::ROWS);

// Melody tokens "D5:4" (pitch, length in rows) and "r:4" (rest); a trailing '~' on the
// length adds vibrato to the held part. Notes are cut when a rest follows.
// If echo >= 0, the line is repeated there `echo_delay` rows later at `echo_volume`.
void melody(s3m::Pattern& p, int ch, int instrument, const std::string& tokens, int volume,
            int start_row = 0, int echo = -1, int echo_delay = 3, int echo_volume = 0);

// Close-voiced pad chord per bar on three channels (the root left to the bass when the chord
// has four notes); a chord is struck again only when it changes, or on every bar if `restrike`.
void pad(s3m::Pattern& p, const Band& band, int instrument, const Bars& chords, int volume,
         int lowest, bool restrike = false);

// Pad volume following a swell: up from `low` at row 0 to `high` at row 31, back down by 63.
void swell(s3m::Pattern& p, const std::vector<int>& channels, int low, int high);

enum class BassStyle { held, pulse, octaves, groove, accents16 };
void bass(s3m::Pattern& p, int ch, int instrument, const Bars& chords, BassStyle style, int volume,
          int lowest);

enum class ArpStyle { up16, updown16, eighths, broken };
void arpeggio(s3m::Pattern& p, int ch, int instrument, const Bars& chords, ArpStyle style,
              int volume, int lowest, int from_row = 0, int to_row = s3m::ROWS);

// Volume rising linearly from `from_volume` to `to_volume` over rows [from_row, to_row),
// notes struck every `step` rows.
void roll(s3m::Pattern& p, int ch, int instrument, int pitch, int from_row, int to_row, int step,
          int from_volume, int to_volume);

} // namespace score
