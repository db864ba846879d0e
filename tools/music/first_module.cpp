// The first module, "mirl-kob": a cold, spacious opening in D minor, then the objects' groove.
#include "songs.h"
#include "synth.h"

namespace songs {
namespace {

using namespace score;
using synth::Instrument;
using P = s3m::Pattern;

const Band& B = band();

// Registers: pad voicings from A3, bass roots from C2, arpeggios from D4.
const int PAD_LOW = pitch("A3");
const int BASS_LOW = pitch("C2");
const int ARP_LOW = pitch("D4");

const Bars INTRO = bars("Dm9", "Bbmaj7", "Gm7", "Asus4");
const Bars THEME_A = bars("Dm", "Bb", "F", "C");
const Bars THEME_B = bars("Dm", "Bb", "Gm", "A");
const Bars CADENCE = bars("Gm", "A", "Dm", "Dm");
const Bars BREAK = bars("Bbmaj7", "Gm7", "Dm9", "Asus4");
const Bars GROOVE = bars("Dm", "Dm", "Bb", "C");
const Bars TORUS = bars("Gm", "Bb", "F", "A");
const Bars LIFT = bars("Bb", "C", "Bb", "A");

// The theme: one four-bar phrase per pattern.
const char* PHRASE_A = "A4:4 D5:4 E5:2 F5:6 D5:12~ r:4 C5:4 F5:4 G5:2 A5:6 G5:8~ E5:4 C5:4";
const char* PHRASE_B = "A5:6 G5:2 F5:4 E5:4 F5:6 D5:2 Bb4:8~ G4:4 Bb4:4 D5:4 G5:4 E5:8~ C#5:4 A4:4";
const char* PHRASE_C = "D5:4 Bb4:4 G4:4 Bb4:4 A4:6 C#5:2 E5:8~ D5:24~ r:8";
const char* PHRASE_D =
    "G5:4 F5:2 D5:2 Bb4:8~ F5:4 D5:2 F5:2 A5:8~ C6:6 A5:2 F5:8~ E5:4 C#5:4 E5:8~";
const char* PHRASE_HIGH_A = "A5:4 D6:4 E6:2 F6:6 D6:12~ r:4 C6:4 F6:4 G6:2 A6:6 G6:8~ E6:4 C6:4";
const char* PHRASE_HIGH_B = "A6:6 G6:2 F6:4 E6:4 F6:6 D6:2 Bb5:8~ G5:4 Bb5:4 D6:4 G6:4 A6:16~";
const char* BELLS = "A5:8 E5:8 D5:16 F5:8 C5:8 E5:16";
const char* BELLS_HIGH = "D6:8 A5:8 F5:16 G5:8 D6:8 E6:8 C#6:8";

void lead(P& p, const char* phrase, int volume = 40) {
    melody(p, B.lead, Instrument::LEAD, phrase, volume, 0, B.echo, 3, volume * 2 / 5);
}

void crash(P& p, int row, int volume) {
    put_note(p, row, B.crash, pitch("C4"), Instrument::CRASH, volume);
}

void beat(P& p, bool snare, bool open_hats, int level = 64) {
    drums(p, B.kick, Instrument::KICK, "X...x...X...x...", level);
    if (snare) drums(p, B.snare, Instrument::SNARE, "....X.......X...", level * 3 / 4);
    drums(p, B.hat, Instrument::HAT, "o.x.o.x.o.x.o.xo", level * 2 / 5);
    if (open_hats) drums(p, B.extra, Instrument::OPEN_HAT, "..x...x...x...x.", level / 4);
}

// Positions 0-2: pads, then bells with a long echo, then the pulse gathers.
P intro(int stage) {
    P p;
    crash(p, 0, stage == 0 ? 30 : 22);
    put_note(p, 0, B.kick, pitch("C4"), Instrument::KICK, 44);
    pad(p, B, Instrument::PAD, INTRO, 22, PAD_LOW);
    bass(p, B.bass, Instrument::BASS, INTRO, BassStyle::held, stage < 2 ? 22 : 28, BASS_LOW);
    if (stage >= 1) melody(p, B.lead, Instrument::BELL, BELLS, 36, 0, B.echo, 6, 16);
    if (stage >= 2) {
        arpeggio(p, B.arp, Instrument::PLUCK, INTRO, ArpStyle::eighths, 20, ARP_LOW);
        drums(p, B.hat, Instrument::HAT, "..o...o...o...o.", 40);
        roll(p, B.snare, Instrument::SNARE, pitch("C4"), 48, 64, 2, 6, 34);
    }
    return p;
}

// Position 3: one long held breath on the dominant.
P breath() {
    P p;
    crash(p, 0, 18);
    const Bars held = bars("Bbmaj7", "Bbmaj7", "Asus4", "A");
    pad(p, B, Instrument::STRINGS, held, 12, PAD_LOW);
    for (int row = 4; row < 64; row += 4) {
        int v = 12 + 18 * row / 63;
        for (int ch : {B.pad_low, B.pad_mid, B.pad_high}) put_volume(p, row, ch, v);
    }
    bass(p, B.bass, Instrument::BASS, held, BassStyle::held, 30, BASS_LOW);
    put_note(p, 32, B.extra, pitch("C4"), Instrument::AIR, 4);
    for (int row = 33; row < 64; ++row) put_volume(p, row, B.extra, 4 + (row - 32) / 2);
    return p;
}

// Positions 4-7: the theme over a light pulse; more drums as it goes on.
P theme(const Bars& chords, const char* phrase, int stage) {
    P p;
    crash(p, 0, 26);
    drums(p, B.kick, Instrument::KICK, "X.......x.......", 56);
    drums(p, B.hat, Instrument::HAT, "..o...o...o...o.", stage >= 1 ? 44 : 30);
    if (stage >= 2) drums(p, B.snare, Instrument::SNARE, "....o.......o...", 40);
    pad(p, B, Instrument::PAD, chords, 20, PAD_LOW);
    bass(p, B.bass, Instrument::BASS, chords, stage == 0 ? BassStyle::held : BassStyle::pulse, 36,
         BASS_LOW);
    if (stage >= 2) arpeggio(p, B.arp, Instrument::PLUCK, chords, ArpStyle::eighths, 16, ARP_LOW);
    lead(p, phrase, 38);
    if (stage == 3) roll(p, B.snare, Instrument::SNARE, pitch("C4"), 56, 64, 1, 12, 36);
    return p;
}

// Position 8: the break; position 9 drops away at row 32 and winds up for the beat.
P break_pattern(bool drop) {
    P p;
    crash(p, 0, 28);
    put_note(p, 0, B.kick, pitch("C4"), Instrument::KICK, 48);
    pad(p, B, Instrument::STRINGS, BREAK, 18, PAD_LOW);
    bass(p, B.bass, Instrument::BASS, BREAK, BassStyle::held, 34, BASS_LOW);
    arpeggio(p, B.arp, Instrument::PLUCK, BREAK, ArpStyle::updown16, 22, ARP_LOW, 0,
             drop ? 32 : 64);
    put_note(p, 0, B.extra, pitch("C4"), Instrument::AIR, 6);
    if (!drop) {
        melody(p, B.lead, Instrument::BELL, BELLS_HIGH, 30, 0, B.echo, 6, 12);
        return p;
    }
    roll(p, B.snare, Instrument::SNARE, pitch("C4"), 16, 32, 2, 8, 40);
    // Row 32: the floor falls out, a low boom under the dark screen.
    put_note(p, 32, B.kick, pitch("C4"), Instrument::KICK, 64);
    crash(p, 32, 40);
    for (int ch : {B.pad_low, B.pad_mid, B.pad_high, B.arp}) put_cut(p, 32, ch);
    put_note(p, 32, B.bass, pitch("D2"), Instrument::BASS, 44);
    put_note(p, 32, B.extra, pitch("C3"), Instrument::AIR, 10);
    for (int row = 33; row < 64; ++row) put_effect(p, row, B.extra, 'F', 0x04);
    for (int row = 40; row < 64; row += 2) put_volume(p, row, B.extra, 10 + (row - 40));
    roll(p, B.snare, Instrument::SNARE, pitch("C4"), 48, 56, 2, 10, 26);
    roll(p, B.snare, Instrument::SNARE, pitch("C4"), 56, 64, 1, 28, 48);
    return p;
}

// Positions 10-11: the beat enters under the tunnel.
P beat_in(bool second) {
    P p;
    crash(p, 0, 34);
    beat(p, second, false);
    bass(p, B.bass, Instrument::BASS, GROOVE, BassStyle::groove, 44, BASS_LOW);
    pad(p, B, Instrument::PAD, GROOVE, 20, PAD_LOW);
    if (second) arpeggio(p, B.arp, Instrument::PLUCK, GROOVE, ArpStyle::up16, 18, ARP_LOW);
    if (second) roll(p, B.snare, Instrument::SNARE, pitch("C4"), 60, 64, 1, 30, 44);
    return p;
}

// Positions 12-17: the full groove with the theme, then the torus's variation. A crash marks
// row 32, where a departing object passes through the viewer.
P groove(const Bars& chords, const char* phrase, bool mark_32, bool fill) {
    P p;
    crash(p, 0, 40);
    if (mark_32) crash(p, 32, 34);
    beat(p, true, phrase != nullptr);
    bass(p, B.bass, Instrument::BASS, chords, BassStyle::groove, 44, BASS_LOW);
    pad(p, B, Instrument::PAD, chords, 22, PAD_LOW);
    // Without the theme, strings take the lead's channels (and the open hats').
    Band high = B;
    high.pad_low = B.lead;
    high.pad_mid = B.echo;
    high.pad_high = B.extra;
    if (phrase)
        lead(p, phrase, 38);
    else
        pad(p, high, Instrument::STRINGS, chords, 18, pitch("D5"));
    arpeggio(p, B.arp, Instrument::PLUCK, chords, phrase ? ArpStyle::up16 : ArpStyle::broken, 18,
             ARP_LOW);
    if (fill) roll(p, B.snare, Instrument::SNARE, pitch("C4"), 56, 64, 1, 24, 44);
    return p;
}

// Position 18: the lift, strings climbing, a roll into the big hit.
P lift() {
    P p;
    crash(p, 0, 40);
    beat(p, true, true);
    bass(p, B.bass, Instrument::BASS, LIFT, BassStyle::octaves, 44, BASS_LOW);
    pad(p, B, Instrument::STRINGS, LIFT, 24, PAD_LOW);
    lead(p, "D5:8 F5:8 E5:8 G5:8 F5:8 A5:8 C#6:16~", 38);
    arpeggio(p, B.arp, Instrument::PLUCK, LIFT, ArpStyle::up16, 18, ARP_LOW);
    roll(p, B.snare, Instrument::SNARE, pitch("C4"), 48, 56, 2, 20, 34);
    roll(p, B.snare, Instrument::SNARE, pitch("C4"), 56, 64, 1, 34, 50);
    put_note(p, 32, B.extra, pitch("C4"), Instrument::AIR, 8);
    for (int row = 33; row < 64; ++row) put_effect(p, row, B.extra, 'F', 0x03);
    return p;
}

// Positions 19-22: the big hit, then the climax with the theme an octave up.
P climax(const Bars& chords, const char* phrase, bool hit) {
    P p;
    crash(p, 0, hit ? 60 : 44);
    beat(p, true, true);
    if (hit) put_note(p, 0, B.kick, pitch("C4"), Instrument::KICK, 64);
    bass(p, B.bass, Instrument::BASS, chords, BassStyle::octaves, 46, BASS_LOW);
    pad(p, B, Instrument::STRINGS, chords, 24, PAD_LOW, true);
    lead(p, phrase, 40);
    arpeggio(p, B.arp, Instrument::PLUCK, chords, ArpStyle::updown16, 18, ARP_LOW + 12);
    crash(p, 32, 30);
    return p;
}

// Position 23: from row 21 everything winds up toward white.
P riser() {
    P p;
    const Bars chords = bars("Bb", "Bb", "A", "A");
    crash(p, 0, 44);
    drums(p, B.kick, Instrument::KICK, "X...x...X...x...", 64, 0, 48);
    drums(p, B.kick, Instrument::KICK, "X.x.", 64, 48, 64);
    drums(p, B.hat, Instrument::HAT, "o.x.o.x.o.x.o.xo", 26);
    drums(p, B.snare, Instrument::SNARE, "....X.......X...", 48, 0, 21);
    roll(p, B.snare, Instrument::SNARE, pitch("C4"), 21, 37, 4, 20, 30);
    roll(p, B.snare, Instrument::SNARE, pitch("C4"), 37, 53, 2, 30, 40);
    roll(p, B.snare, Instrument::SNARE, pitch("C4"), 53, 64, 1, 40, 52);
    bass(p, B.bass, Instrument::BASS, chords, BassStyle::pulse, 44, BASS_LOW);
    pad(p, B, Instrument::STRINGS, chords, 22, PAD_LOW);
    for (int row = 21; row < 64; ++row)
        for (int ch : {B.pad_low, B.pad_mid, B.pad_high})
            put_volume(p, row, ch, 22 + (row - 21) / 2);
    lead(p, "F5:8 D5:8 Bb4:5 E5:27~ A5:16~", 38);
    put_note(p, 21, B.extra, pitch("C3"), Instrument::AIR, 10);
    for (int row = 22; row < 64; ++row) {
        put_effect(p, row, B.extra, 'F', 0x05);
        put_volume(p, row, B.extra, 10 + (row - 21) * 2 / 3);
    }
    return p;
}

// Position 24: the final hit; position 25 lets it ring away before the song starts over.
P final_hit() {
    P p;
    crash(p, 0, 64);
    put_note(p, 0, B.kick, pitch("C4"), Instrument::KICK, 64);
    put_note(p, 0, B.snare, pitch("C4"), Instrument::SNARE, 40);
    pad(p, B, Instrument::STRINGS, bars("Dm", "Dm", "Dm", "Dm"), 36, PAD_LOW);
    put_note(p, 0, B.bass, pitch("D2"), Instrument::BASS, 50);
    put_note(p, 0, B.lead, pitch("D5"), Instrument::LEAD, 40);
    put_note(p, 0, B.echo, pitch("A4"), Instrument::LEAD, 24);
    put_note(p, 0, B.arp, pitch("D6"), Instrument::BELL, 30);
    for (int ch : {B.pad_low, B.pad_mid, B.pad_high, B.bass, B.lead, B.echo})
        for (int row = 16; row < 64; ++row) put_effect(p, row, ch, 'D', 0x01);
    return p;
}

P tail() {
    P p;
    pad(p, B, Instrument::PAD, bars("Dm9", "Dm9", "Dm9", "Dm9"), 22, PAD_LOW);
    put_note(p, 0, B.bass, pitch("D2"), Instrument::BASS, 20);
    put_note(p, 0, B.arp, pitch("A5"), Instrument::BELL, 16);
    put_note(p, 16, B.arp, pitch("E5"), Instrument::BELL, 12);
    for (int ch : {B.pad_low, B.pad_mid, B.pad_high, B.bass})
        for (int row = 24; row < 64; row += 2) put_effect(p, row, ch, 'D', 0x01);
    return p;
}

} // namespace

s3m::Song first_module() {
    s3m::Song song;
    song.title = "mirl-kob";
    set_up_channels(song);
    song.samples = synth::instruments(synth::Colour::cold);
    auto add = [&](P p) {
        song.patterns.push_back(p);
        return static_cast<uint8_t>(song.patterns.size() - 1);
    };
    uint8_t theme_a = add(theme(THEME_A, PHRASE_A, 0));
    uint8_t groove_a = add(groove(THEME_A, PHRASE_A, false, false));
    uint8_t climax_a = add(climax(THEME_A, PHRASE_HIGH_A, false));
    song.orders = {
        add(intro(0)),                               // 0: OPENING_PIC_1 echo
        add(intro(1)),                               // 1: PIC_2 echo
        add(intro(2)),                               // 2: PIC_3 echo, building
        add(breath()),                               // 3: title card
        theme_a,                                     // 4: PIC_5 echo
        add(theme(THEME_B, PHRASE_B, 1)),            // 5: still PIC_6
        add(theme(THEME_A, PHRASE_A, 2)),            // 6: PIC_7 echo
        add(theme(CADENCE, PHRASE_C, 3)),            // 7: still PIC_8
        add(break_pattern(false)),                   // 8: PIC_9
        add(break_pattern(true)),                    // 9: PIC_9 fades from row 32
        add(beat_in(false)),                         // 10: tunnel fades in
        add(beat_in(true)),                          // 11
        groove_a,                                    // 12: the duck flies in
        add(groove(THEME_B, PHRASE_B, true, false)), // 13: the duck leaves at row 32
        add(groove(GROOVE, nullptr, false, true)),   // 14
        add(groove(TORUS, PHRASE_D, false, false)),  // 15: the torus
        add(groove(TORUS, PHRASE_B, true, false)),   // 16: the torus leaves
        add(groove(GROOVE, nullptr, false, true)),   // 17
        add(lift()),                                 // 18: the logo flies in
        add(climax(THEME_A, PHRASE_HIGH_A, true)),   // 19: flash, the logo turns upright
        climax_a,                                    // 20
        add(climax(THEME_B, PHRASE_HIGH_B, false)),  // 21
        climax_a,                                    // 22
        add(riser()),                                // 23: up to white from row 21
        add(final_hit()),                            // 24: fade; the second module starts
        add(tail()),                                 // 25
    };
    return song;
}

} // namespace songs
