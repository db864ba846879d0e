// The recorder's progress line on the terminal.
#pragma once
#include "platform/machine/clock.h"

#include <string>

namespace platform {

// The scene's place in the show, 1..7; 0 for a name that is none of the seven (or "").
int scene_number(const std::string& name);

// "recording: scene 3 of 7 (tree), 1:02.5 of show, 23.4x real time"; before the first scene,
// "recording: starting, ...". The speed is left out until some wall time has passed.
std::string progress_text(const std::string& scene, Nanos show_time, double wall_seconds);

} // namespace platform
