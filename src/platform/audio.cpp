// Audio placeholder: no output yet.
#include "platform/audio.h"

namespace platform {
void audio_add_tap(AudioTap) {}
void audio_pause(bool) {}
bool audio_sounding_row(SoundingRow*) { return false; }
} // namespace platform
