// A part of the show (--until, --duration): the run ends where the part does, with status 0,
// its sound faded out by the outputs that write it (the WAV file, the recorder).
#pragma once
#include "platform/machine/clock.h"
#include "platform/machine/options.h"

#include <cstddef>

namespace platform {

// Arms the end the options ask for (nothing without --until or --duration). `film_hz` is the
// rate the end of a --duration is rounded to, so picture and sound end on the same frame.
void part_start(const Options& options, double film_hz);
// The show announces a scene: the part ends here, before it, when it is the --until scene.
void part_scene_starting(const char* name);
// A --start run lands on its moment at clock time t: a --duration part counts from there.
void part_presenting_from(Nanos t);
// The clock was moved by `delta` (a window's first seek puts it on show time).
void part_rebase(Nanos delta);
// The clock time a --duration part ends at (known from its first scene on); 0 without one.
Nanos part_deadline();
// True once the run ends because its part did (never for Esc, a failure or the show's end).
bool part_ended();

// Frames of sound faded out at the end of a part: 5 ms at 44,100 Hz, short enough to keep the
// last beat, long enough for no click.
constexpr size_t PART_FADE_FRAMES = 220;
// Ramps interleaved stereo `frames` (the last of the sound) down to silence, linearly.
void fade_out(float* interleaved_stereo, size_t frames);

} // namespace platform
