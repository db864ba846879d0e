// The kit's sound setup screen: a terminal menu choosing the output device and mixing rate.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct SetupDevice {
    int index;          // the kit's device-list index
    std::string name;   // as the menu lists it
    int fixed_rate = 0; // nonzero: mixes at this rate whatever rate is chosen
};

struct SetupChoice {
    int device = 0; // device-list index
    int rate = 44100;
};

// Mixing rates the menu offers, in Hz.
const std::vector<int>& setup_mixing_rates();

// Shows "MIDAS Sound System v0.5.0 configuration" and lets the user pick among `devices`
// (starting from *choice). Enter accepts (1, *choice updated), Esc cancels (0). Without a
// terminal (stdin or stdout not a tty) it accepts *choice at once.
int run_setup_screen(const std::vector<SetupDevice>& devices, SetupChoice* choice);

} // namespace platform
