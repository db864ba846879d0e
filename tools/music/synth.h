// The show's instruments, synthesised: drums, bass, pads, leads, plucks, bells and air.
#pragma once
#include "s3m_writer.h"

#include <vector>

namespace synth {

// Sample numbers as the patterns name them (1-based, as in the module).
enum Instrument : uint8_t {
    KICK = 1,
    SNARE,
    HAT,
    OPEN_HAT,
    CRASH,
    BASS,
    PAD,
    LEAD,
    PLUCK,
    BELL,
    AIR,
    STRINGS,
    INSTRUMENT_COUNT = STRINGS
};

// Cold is the first module's chrome and ice; warm is the second module's dusk.
enum class Colour { cold, warm };

// All instruments in sample-number order. Pitched ones sound their note name (C-4 = 261.6 Hz);
// drums play their recorded sound at C-4. Sustaining sounds loop whole periods that start on a
// zero crossing.
std::vector<s3m::Sample> instruments(Colour colour);

} // namespace synth
