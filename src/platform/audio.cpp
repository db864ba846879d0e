// Audio placeholder: no output yet.
#include "platform/audio.h"

namespace platform {
void audio_add_tap(AudioTap) {}
void audio_pause(bool) {}
} // namespace platform
