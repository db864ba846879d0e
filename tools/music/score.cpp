// Pattern writing helpers: pitch names, chord voicing, drum lines, melodies and accompaniment.
#include "score.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace score {
namespace {

// Reads a letter and an optional # or b, and leaves pos on the first character after them, where
// the callers look for the octave or the chord suffix.
int pitch_class(const std::string& name, size_t& pos) {
    static const int naturals[] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    if (name.empty() || name[0] < 'A' || name[0] > 'G')
        throw std::invalid_argument("bad note name: " + name);
    int pc = naturals[name[0] - 'A'];
    pos = 1;
    if (pos < name.size() && name[pos] == '#')
        pc += 1, ++pos;
    else if (pos < name.size() && name[pos] == 'b')
        pc += 11, ++pos;
    // A flat adds 11 instead of subtracting 1, so pc is never negative here: Bb is (11 + 11) % 12
    // = 10.
    return pc % 12;
}

bool same(const Chord& a, const Chord& b) {
    return a.root == b.root && a.intervals == b.intervals;
}

// The three pad tones of a chord: without the root for four-note chords, without the fifth
// when still more remain.
std::vector<int> pad_intervals(const Chord& c) {
    // An m9 chord goes from 0 3 7 10 14 to 3 7 10 14 and then to 3 10 14; triads pass through
    // unchanged.
    std::vector<int> v = c.intervals;
    if (v.size() > 3) v.erase(std::remove(v.begin(), v.end(), 0), v.end());
    if (v.size() > 3) v.erase(std::remove(v.begin(), v.end(), 7), v.end());
    if (v.size() > 3) v.resize(3);
    return v;
}

// Lowest pitch of class `pc` at or above `lowest`.
int place(int pc, int lowest) {
    // In C++ % keeps the sign of a negative operand, so 12 is added before the second %. With pc 4
    // and lowest 43, -39 % 12 is -3, which becomes 9 and gives 52. The result lies within
    // lowest..lowest + 11.
    int p = lowest + ((pc - lowest) % 12 + 12) % 12;
    return p;
}

int root_pitch(const Chord& c, int lowest) {
    return place(c.root, lowest);
}

int scaled(int volume, int level) {
    // The division truncates: an 'x' of 48 at level 22 gives 16.
    return std::clamp(volume * level / 64, 0, 64);
}

} // namespace

int pitch(const std::string& name) {
    size_t pos = 0;
    int pc = pitch_class(name, pos);
    if (pos >= name.size()) throw std::invalid_argument("note without octave: " + name);
    int octave = name[pos] - '0';
    // B#, Cb and friends cross the octave the other way round; the names used avoid them.
    return octave * 12 + pc;
}

Chord chord(const std::string& name) {
    size_t pos = 0;
    Chord c;
    c.root = pitch_class(name, pos);
    // The suffix must match one of the names below exactly. In "Bb" the b has already been read as
    // a flat, so the suffix is empty and the chord is major.
    std::string q = name.substr(pos);
    if (q.empty())
        c.intervals = {0, 4, 7};
    else if (q == "m")
        c.intervals = {0, 3, 7};
    else if (q == "7")
        c.intervals = {0, 4, 7, 10};
    else if (q == "m7")
        c.intervals = {0, 3, 7, 10};
    else if (q == "maj7")
        c.intervals = {0, 4, 7, 11};
    else if (q == "sus4")
        c.intervals = {0, 5, 7};
    else if (q == "sus2")
        c.intervals = {0, 2, 7};
    else if (q == "add9")
        c.intervals = {0, 4, 7, 14};
    else if (q == "madd9")
        c.intervals = {0, 3, 7, 14};
    else if (q == "m9")
        c.intervals = {0, 3, 7, 10, 14};
    else if (q == "5")
        c.intervals = {0, 7, 12};
    else
        throw std::invalid_argument("unknown chord: " + name);
    return c;
}

Bars bars(const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    return {chord(a), chord(b), chord(c), chord(d)};
}

// Rows outside the pattern are dropped without an error, which lets an echo run past row 63. A bad
// channel still throws, from Pattern::at().
void put_note(s3m::Pattern& p, int row, int ch, int pitch, int instrument, int volume) {
    if (row < 0 || row >= s3m::ROWS) return;
    s3m::Cell& c = p.at(row, ch);
    c.note = s3m::note(pitch / 12, pitch % 12);
    c.instrument = static_cast<uint8_t>(instrument);
    // A negative volume leaves the field as it was, and an effect already in the cell survives the
    // new note.
    if (volume >= 0) c.volume = static_cast<uint8_t>(std::min(volume, 64));
}

void put_cut(s3m::Pattern& p, int row, int ch) {
    if (row < 0 || row >= s3m::ROWS) return;
    s3m::Cell& c = p.at(row, ch);
    // Clears the whole cell first, so a volume or effect written here earlier is lost along with
    // the note.
    c = s3m::Cell{};
    c.note = s3m::NOTE_CUT;
}

void put_volume(s3m::Pattern& p, int row, int ch, int volume) {
    if (row < 0 || row >= s3m::ROWS) return;
    p.at(row, ch).volume = static_cast<uint8_t>(std::clamp(volume, 0, 64));
}

void put_effect(s3m::Pattern& p, int row, int ch, char letter, uint8_t info) {
    if (row < 0 || row >= s3m::ROWS) return;
    // A cell has room for one command, so a later effect replaces an earlier one.
    p.at(row, ch).command = s3m::command(letter);
    p.at(row, ch).info = info;
}

void drums(s3m::Pattern& p, int ch, int instrument, const std::string& line, int level,
           int from_row, int to_row) {
    for (int row = from_row; row < to_row; ++row) {
        // The line is read by absolute row, not counted from from_row, and must not be empty. A
        // four-character line repeats sixteen times in a full pattern.
        char k = line[static_cast<size_t>(row) % line.size()];
        int v = k == 'X' ? 64 : k == 'x' ? 48 : k == 'o' ? 30 : -1;
        // Any other character leaves the cell untouched, so a line can be laid over notes already
        // on the channel.
        if (v >= 0) put_note(p, row, ch, score::pitch("C4"), instrument, scaled(v, level));
    }
}

void melody(s3m::Pattern& p, int ch, int instrument, const std::string& tokens, int volume,
            int start_row, int echo, int echo_delay, int echo_volume) {
    std::istringstream in(tokens);
    std::string token;
    int row = start_row;
    bool sounding = false;
    while (in >> token) {
        size_t colon = token.find(':');
        if (colon == std::string::npos) throw std::invalid_argument("bad melody token: " + token);
        std::string name = token.substr(0, colon);
        std::string len = token.substr(colon + 1);
        bool vibrato = !len.empty() && len.back() == '~';
        if (vibrato) len.pop_back();
        int length = std::stoi(len);
        if (name == "r") {
            // Only the first rest after a note writes a cut. A note that directly follows another
            // needs none, since it takes over the channel.
            if (sounding) {
                put_cut(p, row, ch);
                if (echo >= 0) put_cut(p, row + echo_delay, echo);
            }
            sounding = false;
        } else {
            int n = pitch(name);
            put_note(p, row, ch, n, instrument, volume);
            if (echo >= 0) put_note(p, row + echo_delay, echo, n, instrument, echo_volume);
            // Vibrato starts on the note's fifth row: a note of 8 rows has it on the last four,
            // and one of 4 rows or fewer gets none.
            for (int r = row + 4; vibrato && r < row + length; ++r) put_effect(p, r, ch, 'H', 0x41);
            sounding = true;
        }
        row += length;
    }
}

void pad(s3m::Pattern& p, const Band& band, int instrument, const Bars& chords, int volume,
         int lowest, bool restrike) {
    const int channels[] = {band.pad_low, band.pad_mid, band.pad_high};
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& c = chords[static_cast<size_t>(bar)];
        // Skipping leaves the bar's cells empty, so the chord struck earlier goes on sounding.
        if (bar > 0 && !restrike && same(c, chords[static_cast<size_t>(bar - 1)])) continue;
        std::vector<int> tones;
        for (int i : pad_intervals(c)) tones.push_back(place((c.root + i) % 12, lowest));
        // Voices are assigned by height, not by chord order. Cmaj7 with lowest 43 yields 52, 43
        // and 47; sorted, 43 goes to pad_low, 47 to pad_mid and 52 to pad_high.
        std::sort(tones.begin(), tones.end());
        for (size_t v = 0; v < tones.size() && v < 3; ++v)
            put_note(p, bar * BAR, channels[v], tones[v], instrument, volume);
    }
}

void swell(s3m::Pattern& p, const std::vector<int>& channels, int low, int high) {
    // Each row gets a volume, including those where pad() struck notes. This must therefore run
    // after pad(), or the pad's own volume would return on those rows.
    for (int row = 0; row < s3m::ROWS; ++row) {
        int up = row < 32 ? row : 63 - row;
        // Rows 31 and 32 both reach high. From 10 to 34, row 16 gives 10 + 24 * 16 / 31 = 22.
        int v = low + (high - low) * up / 31;
        for (int ch : channels) put_volume(p, row, ch, v);
    }
}

void bass(s3m::Pattern& p, int ch, int instrument, const Bars& chords, BassStyle style, int volume,
          int lowest) {
    // Per bar: R root, O octave, F fifth, '-' cut, '.' hold.
    std::string line;
    // Each line needs 16 characters, since the loop below reads one for every row of the bar.
    switch (style) {
    case BassStyle::held:
        line = "R...............";
        break;
    case BassStyle::pulse:
        line = "R.R.R.R.R.R.R.R.";
        break;
    case BassStyle::octaves:
        line = "R.O.R.O.R.O.R.O.";
        break;
    case BassStyle::groove:
        line = "R..R..R.O..R.FR.";
        break;
    case BassStyle::accents16:
        line = "R.......-.......";
    }
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& c = chords[static_cast<size_t>(bar)];
        int root = root_pitch(c, lowest);
        for (int i = 0; i < BAR; ++i) {
            int row = bar * BAR + i;
            char k = line[static_cast<size_t>(i)];
            if (k == 'R')
                put_note(p, row, ch, root, instrument, volume);
            else if (k == 'O')
                put_note(p, row, ch, root + 12, instrument, volume * 3 / 4);
            else if (k == 'F')
                put_note(p, row, ch, root + 7, instrument, volume * 3 / 4);
            else if (k == '-')
                put_cut(p, row, ch);
        }
    }
}

void arpeggio(s3m::Pattern& p, int ch, int instrument, const Bars& chords, ArpStyle style,
              int volume, int lowest, int from_row, int to_row) {
    // The row range must stay inside the pattern, because row / BAR indexes the four chords.
    for (int row = from_row; row < to_row; ++row) {
        const Chord& c = chords[static_cast<size_t>(row / BAR)];
        int root = root_pitch(c, lowest);
        std::vector<int> tones;
        // Only the first three intervals are used, so Em9 plays as plain Em. The octave above the
        // root is the fourth tone, which gives the shapes below their indexes 0..3.
        for (size_t i = 0; i < 3 && i < c.intervals.size(); ++i)
            tones.push_back(root + c.intervals[i]);
        tones.push_back(root + 12);
        // The figure restarts with each bar: the six-step shape runs twice and then breaks off
        // after four steps.
        int step = row % BAR;
        int index = 0;
        switch (style) {
        case ArpStyle::up16:
            index = step % 4;
            break;
        case ArpStyle::updown16: {
            static const int shape[] = {0, 1, 2, 3, 2, 1};
            index = shape[step % 6];
            break;
        }
        case ArpStyle::eighths:
            // This continues the row loop, so odd rows stay untouched.
            if (step % 2) continue;
            index = (step / 2) % 4;
            break;
        case ArpStyle::broken: {
            static const int shape[] = {0, 2, 1, 3};
            index = shape[step % 4];
            break;
        }
        }
        // The first row of each beat is accented: at volume 14 the others get 10.
        int v = step % 4 == 0 ? volume : volume * 3 / 4;
        put_note(p, row, ch, tones[static_cast<size_t>(index)], instrument, v);
    }
}

void roll(s3m::Pattern& p, int ch, int instrument, int pitch, int from_row, int to_row, int step,
          int from_volume, int to_volume) {
    // Measured to the last row, so a roll with step 1 ends exactly on to_volume: rows 56..63 give
    // a span of 7. max() keeps a one-row roll from dividing by zero.
    int span = std::max(1, to_row - 1 - from_row);
    for (int row = from_row; row < to_row; row += step) {
        int v = from_volume + (to_volume - from_volume) * (row - from_row) / span;
        put_note(p, row, ch, pitch, instrument, v);
    }
}

} // namespace score
