// The second module, "mirl-vut": a warm E minor for the tree, pictures, disc, greetings, scroll.
#include "songs.h"
#include "synth.h"

namespace songs {
namespace {

using namespace score;
using synth::Instrument;
using P = s3m::Pattern;

const Band& B = band();

// Floors for the voicing, in semitones: 43, 24 and 52. Pad tones fall within 43..54, bass roots
// within 24..35 and arpeggio roots within 52..63.
const int PAD_LOW = pitch("G3");
const int BASS_LOW = pitch("C2");
const int ARP_LOW = pitch("E4");

// These tables are parsed during static initialisation, before main() begins. Equal neighbours
// matter to pad(), which by default holds a repeated chord instead of striking it again.
const Bars SOFT = bars("Em9", "Cmaj7", "G", "Dsus4");
const Bars GROW = bars("Em", "C", "G", "D");
const Bars GROW_2 = bars("Am", "C", "G", "D");
const Bars SETTLE = bars("Cmaj7", "Cmaj7", "Dsus4", "D");
const Bars THEME = bars("Em", "C", "G", "D");
const Bars THEME_2 = bars("Am", "C", "Em", "D");
const Bars THEME_3 = bars("C", "D", "Em", "Em");
const Bars FALL = bars("Cmaj7", "Am7", "Dsus4", "D");
const Bars SLIDES = bars("G", "D", "Em", "C");
const Bars SLIDES_2 = bars("G", "D", "C", "D");
const Bars PEDAL = bars("Em", "Em", "Em", "Em");
const Bars PEDAL_2 = bars("Em", "Em", "Cmaj7", "Cmaj7");
const Bars GREET = bars("C", "D", "Bm", "Em");
const Bars ANSWER = bars("Am", "D", "G", "G");
const Bars ANSWER_2 = bars("Am", "D", "Em", "Em");
const Bars CLOSE = bars("C", "D", "Em", "Em");

// The lengths in each of these lines add up to 64 rows. Notes beyond row 63 would be dropped
// without an error, so a changed length needs another to make up for it.
const char* BELLS_SOFT = "B5:8 G5:8 E5:16 G5:8 B5:8 A5:16";
const char* BELLS_GROW = "E6:16 G5:16 B5:16 A5:16";
const char* BELLS_GROW_2 = "C6:16 G5:16 D6:16 F#5:16";
const char* THEME_1 = "E5:4 G5:4 B5:8~ C6:4 B5:4 G5:4 E5:4 D5:4 G5:4 B5:4 D6:4 C6:4 A5:4 F#5:8~";
// The closing r:4 falls on row 60, so lead()'s echo, three rows behind, is cut on row 63, just
// inside the pattern.
const char* THEME_2_LINE = "A5:6 B5:2 C6:8~ G5:6 E5:2 C5:8~ B4:4 E5:4 G5:4 B5:4 A5:12~ r:4";
const char* THEME_3_LINE = "E5:4 G5:4 C6:8~ D6:4 C6:4 A5:4 F#5:4 G5:4 F#5:4 E5:20~ r:4";
const char* GREET_1 = "E5:4 G5:4 C6:8~ D6:6 C6:2 A5:8~ B5:4 F#5:4 D5:8~ E5:12~ r:4";
const char* GREET_2 = "G5:4 E5:4 C5:4 E5:4 F#5:4 A5:4 D6:8~ D6:4 B5:4 F#5:4 B5:4 G5:8~ E5:8~";
const char* GREET_CLOSE = "E5:4 G5:4 C6:8 B5:4 A5:4 F#5:8 G5:16~ E5:12~ r:4";
const char* ANSWER_BELLS = "C6:8 B5:8 A5:16 G5:8 D5:8 B4:16";
const char* ANSWER_BELLS_2 = "E6:8 C6:8 F#5:16 G5:8 B5:8 E5:16";
const char* OUTRO_LINE = "B5:12~ r:4 G5:12~ r:4 D6:8 B5:8 A5:12~ r:4";

// The echo plays at two fifths of the volume, 16 for a 40. It uses the same echo channel as
// bells(), so each pattern calls one or the other.
void lead(P& p, const char* line, int volume = 40) {
    melody(p, B.lead, Instrument::LEAD, line, volume, 0, B.echo, 3, volume * 2 / 5);
}

// The echo comes six rows late, twice the lead's delay; a bell at 34 echoes at 13.
void bells(P& p, const char* line, int volume) {
    melody(p, B.extra, Instrument::BELL, line, volume, 0, B.echo, 6, volume * 2 / 5);
}

// The crash channel also carries the open hat and the air sound, and a later write to the same row
// replaces the earlier one.
void crash(P& p, int row, int volume) {
    put_note(p, row, B.crash, pitch("C4"), Instrument::CRASH, volume);
}

// Positions 0-3 (and the outro's end): soft and open, one more voice each time.
P soft(int stage) {
    P p;
    put_note(p, 0, B.kick, pitch("C4"), Instrument::KICK, 30);
    pad(p, B, Instrument::PAD, SOFT, 20, PAD_LOW);
    bass(p, B.bass, Instrument::BASS, SOFT, BassStyle::held, 26, BASS_LOW);
    if (stage == 0) put_note(p, 0, B.extra, pitch("E5"), Instrument::BELL, 26);
    if (stage >= 1) bells(p, BELLS_SOFT, 30);
    if (stage >= 2) arpeggio(p, B.arp, Instrument::PLUCK, SOFT, ArpStyle::eighths, 14, ARP_LOW);
    if (stage >= 3) {
        drums(p, B.hat, Instrument::HAT, "..o...o...o...o.", 30);
        put_note(p, 32, B.crash, pitch("C3"), Instrument::AIR, 4);
        // Raises the air sound by one every three rows, up to 4 + 31 / 3 = 14 at row 63. Only
        // volumes are written, so the note struck at row 32 is not started again.
        for (int row = 33; row < 64; ++row) put_volume(p, row, B.crash, 4 + (row - 32) / 3);
    }
    return p;
}

// Positions 4-6: the tree grows a branch on every sixteenth row, so every bar opens on a hit.
P growth(const Bars& chords, const char* line, bool flash) {
    P p;
    crash(p, 0, flash ? 44 : 30);
    for (int row = 0; row < 64; row += BAR) {
        put_note(p, row, B.kick, pitch("C4"), Instrument::KICK, 52);
        // Row 0 is left out because the crash already occupies that cell of the shared channel.
        if (row > 0) put_note(p, row, B.crash, pitch("C4"), Instrument::OPEN_HAT, 30);
    }
    pad(p, B, Instrument::PAD, chords, 20, PAD_LOW, true);
    // This style cuts the bass eight rows into each bar, leaving a gap before the next hit.
    bass(p, B.bass, Instrument::BASS, chords, BassStyle::accents16, 36, BASS_LOW);
    bells(p, line, 34);
    arpeggio(p, B.arp, Instrument::PLUCK, chords, ArpStyle::eighths, 16, ARP_LOW);
    drums(p, B.hat, Instrument::HAT, "....o.......o...", 28);
    return p;
}

// Position 7: the tree stands; everything settles on long notes.
P settle() {
    P p;
    put_note(p, 0, B.kick, pitch("C4"), Instrument::KICK, 36);
    crash(p, 0, 20);
    // Bars 0 and 1 share a chord, so the pad strikes it once and holds it for 32 rows, while the
    // bass below strikes again on each bar.
    pad(p, B, Instrument::PAD, SETTLE, 20, PAD_LOW);
    bass(p, B.bass, Instrument::BASS, SETTLE, BassStyle::held, 30, BASS_LOW);
    bells(p, "G5:32 F#5:32", 24);
    return p;
}

// Positions 8-11: the swaying tree gets a light groove and the module's theme.
P theme(const Bars& chords, const char* line, bool hit) {
    P p;
    crash(p, 0, hit ? 48 : 30);
    // At level 54 the X on row 0 of the bar plays at 54 and the two x at 40.
    drums(p, B.kick, Instrument::KICK, "X.......x.x.....", 54);
    drums(p, B.snare, Instrument::SNARE, "....o.......o...", 36);
    drums(p, B.hat, Instrument::HAT, "o.x.o.x.o.x.o.x.", 22);
    pad(p, B, Instrument::PAD, chords, 24, PAD_LOW);
    bass(p, B.bass, Instrument::BASS, chords, BassStyle::octaves, 38, BASS_LOW);
    lead(p, line, 40);
    // The broken shape takes tones 0, 2, 1, 3: over Em that is 52, 59, 55, 64.
    arpeggio(p, B.arp, Instrument::PLUCK, chords, ArpStyle::broken, 12, ARP_LOW);
    return p;
}

// Position 12: the camera pulls away and the colours fall; the music falls with them.
P fall() {
    P p;
    crash(p, 0, 26);
    put_note(p, 0, B.kick, pitch("C4"), Instrument::KICK, 44);
    pad(p, B, Instrument::STRINGS, FALL, 28, PAD_LOW);
    bass(p, B.bass, Instrument::BASS, FALL, BassStyle::held, 34, BASS_LOW);
    bells(p, "G5:16 E5:16 D5:16 A4:16", 30);
    // Volume slides on every third row from 24 to 45 take the pad down. The chord struck at row 32
    // starts again at 28, and so does the one at row 48, which gets no slides.
    for (int ch : {B.pad_low, B.pad_mid, B.pad_high})
        for (int row = 24; row < 48; row += 3) put_effect(p, row, ch, 'D', 0x01);
    put_note(p, 48, B.crash, pitch("C3"), Instrument::AIR, 8);
    // The air sound climbs in pitch and in volume, from 9 at row 49 to 23 at row 63. Command and
    // volume are separate fields, so both fit in one cell.
    for (int row = 49; row < 64; ++row) {
        put_effect(p, row, B.crash, 'F', 0x06);
        put_volume(p, row, B.crash, 8 + (row - 48));
    }
    // Eight strokes, rising from 12 to 36 on the last row, lead into the slideshow.
    roll(p, B.snare, Instrument::SNARE, pitch("C4"), 56, 64, 1, 12, 36);
    return p;
}

// Positions 13-14: the slideshow; a stab on every row that can pop a picture.
P slides(const Bars& chords, bool last) {
    P p;
    for (int row = 0; row < 64; row += BAR) {
        crash(p, row, row == 0 ? 46 : 34);
        put_note(p, row, B.kick, pitch("C4"), Instrument::KICK, 60);
    }
    // Adds a kick at 33 in the middle of each bar; the dots leave the kicks placed above at 60.
    drums(p, B.kick, Instrument::KICK, "........x.......", 44);
    drums(p, B.snare, Instrument::SNARE, "....x.......x...", 40);
    drums(p, B.hat, Instrument::HAT, "..x...x...x...x.", 30);
    pad(p, B, Instrument::STRINGS, chords, 26, PAD_LOW, true);
    // Slides on rows 6, 8, 10, 12 and 14 of each bar let the stab die away before the next one,
    // which starts again at 26.
    for (int bar = 0; bar < 4; ++bar)
        for (int ch : {B.pad_low, B.pad_mid, B.pad_high})
            for (int row = bar * BAR + 6; row < bar * BAR + 16; row += 2)
                put_effect(p, row, ch, 'D', 0x02);
    bass(p, B.bass, Instrument::BASS, chords, BassStyle::pulse, 38, BASS_LOW);
    // An octave above the other sections. The highest tone this floor allows is 64 + 11 + 12 = 87,
    // still in octave 7, the top one check() accepts.
    arpeggio(p, B.arp, Instrument::PLUCK, chords, ArpStyle::up16, 14, ARP_LOW + 12);
    // The roll overwrites the snare line's hit on row 60, so it has to come after drums(). It
    // reaches 36 on row 62, and the hit at 56 on row 63 tops it.
    if (last) {
        roll(p, B.snare, Instrument::SNARE, pitch("C4"), 56, 63, 1, 16, 36);
        put_note(p, 63, B.snare, pitch("C4"), Instrument::SNARE, 56);
        crash(p, 63, 40);
    }
    return p;
}

// Positions 15-16: under the disc, one figure that turns and turns.
P pedal(const Bars& chords) {
    P p;
    crash(p, 0, 30);
    // Lines of four characters repeat on each beat, so all sixteen beats of the pattern sound
    // alike.
    drums(p, B.kick, Instrument::KICK, "x...", 46);
    drums(p, B.hat, Instrument::HAT, "o.x.", 20);
    // The open hat occupies the extra channel here, so the bell melody below goes to the lead
    // channel instead of through bells().
    drums(p, B.extra, Instrument::OPEN_HAT, "..o.", 18);
    bass(p, B.bass, Instrument::BASS, chords, BassStyle::pulse, 36, BASS_LOW);
    // The figure has its own chords, the same in both pedal patterns. With PEDAL it moves to C in
    // bars 2 and 3 over a bass that stays on E.
    arpeggio(p, B.arp, Instrument::PLUCK, bars("Em9", "Em9", "Cmaj7", "Cmaj7"), ArpStyle::broken,
             20, ARP_LOW);
    // With PEDAL the pad is struck once at row 0 and held throughout; PEDAL_2 strikes it again at
    // row 32.
    pad(p, B, Instrument::PAD, chords, 20, PAD_LOW);
    melody(p, B.lead, Instrument::BELL, "B5:24 A5:8 G5:24 F#5:8", 26, 0, B.echo, 6, 10);
    return p;
}

// Positions 17-26: the greetings band opens to row 31 and closes by 63; the pads swell with it.
// Text stages carry the melody; the stages between answer with bells.
P greeting(const Bars& chords, const char* line, bool melody_stage, bool closing) {
    P p;
    crash(p, 0, 36);
    drums(p, B.kick, Instrument::KICK, "X.......x.......", 52);
    // Closing lowers the snare hits from 27 to 18.
    drums(p, B.snare, Instrument::SNARE, "....x.......x...", closing ? 24 : 36);
    drums(p, B.hat, Instrument::HAT, "o.xoo.x.o.xoo.x.", 22);
    pad(p, B, Instrument::STRINGS, chords, 24, PAD_LOW);
    // Replaces the pad's 24 on each row, so it must follow pad(). Chords struck at rows 0, 16, 32
    // and 48 sound at 10, 22, 34 and 21.
    swell(p, {B.pad_low, B.pad_mid, B.pad_high}, 10, 34);
    bass(p, B.bass, Instrument::BASS, chords, BassStyle::octaves, 38, BASS_LOW);
    if (melody_stage)
        lead(p, line, 40);
    else
        bells(p, line, 34);
    arpeggio(p, B.arp, Instrument::PLUCK, chords, melody_stage ? ArpStyle::eighths : ArpStyle::up16,
             13, ARP_LOW);
    return p;
}

// Positions 27-33: the scroller's outro thins out towards the song's own opening, which
// follows when the song starts over.
P outro(int stage) {
    // Layers drop out as stage rises: the kick and snare lines end after stage 1, the hat and
    // arpeggio after stage 2, the bells after stage 3. Stage 4 keeps the pad, a held bass, one
    // kick and a soft crash.
    P p;
    crash(p, 0, stage < 2 ? 28 : 18);
    put_note(p, 0, B.kick, pitch("C4"), Instrument::KICK, 40);
    if (stage < 2) {
        drums(p, B.kick, Instrument::KICK, "x.......o.......", 44);
        drums(p, B.snare, Instrument::SNARE, "....o.......o...", 26);
    }
    if (stage < 3) drums(p, B.hat, Instrument::HAT, "o.x.o.x.o.x.o.x.", 18);
    // SOFT is also the harmony of position 0, so the chord cycle carries on unbroken when the song
    // starts over.
    pad(p, B, Instrument::PAD, SOFT, 20, PAD_LOW);
    bass(p, B.bass, Instrument::BASS, SOFT, stage < 2 ? BassStyle::pulse : BassStyle::held, 32,
         BASS_LOW);
    if (stage == 0) lead(p, OUTRO_LINE, 36);
    if (stage == 1 || stage == 3) bells(p, BELLS_SOFT, 28);
    if (stage <= 2) arpeggio(p, B.arp, Instrument::PLUCK, SOFT, ArpStyle::eighths, 13, ARP_LOW);
    return p;
}

} // namespace

s3m::Song second_module() {
    s3m::Song song;
    song.title = "mirl-vut";
    set_up_channels(song);
    // Cells number samples from 1, so the order of this list has to agree with the Instrument
    // constants used above.
    song.samples = synth::instruments(synth::Colour::warm);
    // Stores a pattern and returns its number, which is what the order list holds. Each call adds
    // a new pattern, even for equal arguments.
    auto add = [&](P p) {
        song.patterns.push_back(p);
        return static_cast<uint8_t>(song.patterns.size() - 1);
    };
    // The greeting and outro patterns here are played more than once, so they are stored once and
    // repeated by number. The seven built before the list take numbers 0 to 6.
    uint8_t growth_a = add(growth(GROW, BELLS_GROW, false));
    uint8_t theme_a = add(theme(THEME, THEME_1, false));
    uint8_t greet_a = add(greeting(GREET, GREET_1, true, false));
    uint8_t greet_b = add(greeting(GREET, GREET_2, true, false));
    uint8_t answer = add(greeting(ANSWER, ANSWER_BELLS, false, false));
    uint8_t outro_a = add(outro(0));
    uint8_t outro_b = add(outro(1));
    // A braced list is evaluated left to right, so soft(0) becomes pattern 7 and outro(4) pattern
    // 27. Entries stand in playing order: 34 positions from 28 patterns, with the position in each
    // trailing comment.
    song.orders = {
        add(soft(0)),                                          // 0: the tree scene fades in
        add(soft(1)),                                          // 1
        add(soft(2)),                                          // 2
        add(soft(3)),                                          // 3
        add(growth(GROW, BELLS_GROW, true)),                   // 4: flash, the tree grows
        add(growth(GROW_2, BELLS_GROW_2, false)),              // 5
        growth_a,                                              // 6
        add(settle()),                                         // 7: the tree stands
        add(theme(THEME, THEME_1, true)),                      // 8: flash, the tree sways
        add(theme(THEME_2, THEME_2_LINE, false)),              // 9
        theme_a,                                               // 10
        add(theme(THEME_3, THEME_3_LINE, false)),              // 11
        add(fall()),                                           // 12: colours fall to black
        add(slides(SLIDES, false)),                            // 13: the slideshow
        add(slides(SLIDES_2, true)),                           // 14: flash on row 63
        add(pedal(PEDAL)),                                     // 15: the disc
        add(pedal(PEDAL_2)),                                   // 16
        greet_a,                                               // 17: greetings, stage 0 (text)
        answer,                                                // 18
        greet_b,                                               // 19: stage 2 (text)
        answer,                                                // 20
        greet_a,                                               // 21: stage 4 (text)
        add(greeting(ANSWER_2, ANSWER_BELLS_2, false, false)), // 22
        greet_b,                                               // 23: stage 6 (text)
        answer,                                                // 24
        add(greeting(CLOSE, GREET_CLOSE, true, false)),        // 25: stage 8 (text)
        add(greeting(ANSWER_2, ANSWER_BELLS_2, false, true)),  // 26
        outro_a,                                               // 27: the scroller
        outro_b,                                               // 28
        outro_a,                                               // 29
        outro_b,                                               // 30
        add(outro(2)),                                         // 31
        add(outro(3)),                                         // 32
        add(outro(4)),                                         // 33: back into position 0
    };
    return song;
}

} // namespace songs
