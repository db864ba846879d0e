// Platform side of the sound: taps on the rendered samples, pause.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

constexpr int AUDIO_RATE = 44100;

// Receives every block of interleaved stereo float samples the offline renderer produces, in
// order, in step with the virtual clock (for the recorder and --wav).
using AudioTap = std::function<void(const float* interleaved_stereo, size_t frames)>;
void audio_add_tap(AudioTap tap);
// Pauses and resumes the sound output together with the clock (the viewer's pause).
void audio_pause(bool paused);

// The row sounding now, for the viewer's overlay; false when no module plays.
struct SoundingRow {
    uint32_t order = 0;
    uint32_t pattern = 0;
    uint32_t row = 0;
};
bool audio_sounding_row(SoundingRow* out);

// A seek's run-up: while unheard, no sound reaches the taps, the WAV file or the device.
// Window runs: the device rests and the module renders unheard in step with the virtual clock
// (audio_begin_run_up); at the landing the device plays the module on from the sample the run-up
// reached, which fades in (audio_end_run_up).
void audio_set_heard(bool heard);
void audio_begin_run_up();
void audio_end_run_up();

} // namespace platform
