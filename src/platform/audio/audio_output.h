// The sound outputs under the music kit: the system's audio device, the offline renderer of
// headless and recorded runs, and "no sound". One output is open at a time.
#pragma once
#include "platform/audio/audio_timeline.h"
#include "platform/audio/player.h"

#include <cstdint>
#include <string>

namespace platform {

// The kit's device-list indices of the outputs that exist here.
constexpr int AUDIO_DEVICE_SYSTEM = 0;
constexpr int AUDIO_DEVICE_OFFLINE = 4;
constexpr int AUDIO_DEVICE_NONE = 5;

// Headless and recorded runs: the offline renderer. Window runs: the system device when it
// opens, else no sound.
int audio_detect_device();
// Whether this output can be chosen in this run (the setup screen lists these).
bool audio_device_usable(int device);

// Opens the output; false when it cannot (the caller falls back or reports). Closes any output
// open before. The offline output always renders at AUDIO_RATE (what the recorder takes).
bool audio_open(int device, int rate);
// Stops the module and the output's thread and device. Idempotent.
void audio_close();
bool audio_is_open();
int audio_open_device();
int audio_output_rate();

// Plays this module from an order position (the output never touches another module after
// this returns); null stops. The player belongs to the caller and must outlive its playing.
void audio_play(ModulePlayer* player, uint32_t order_position);
ModulePlayer* audio_playing();

// The row sounding now, as a poll of the show sees it. On the real clock a poll that follows
// another with no frame shown in between first sleeps a little (a busy wait). False when no
// module plays.
bool audio_poll(RowStamp* out);
// The output sample sounding now (offline: exactly the samples rendered up to the clock).
uint64_t audio_sounding_sample();

void audio_reset_for_tests();

} // namespace platform
