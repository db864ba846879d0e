// The shown picture, taken from video memory and the DAC.
#include "platform/display/shown_picture.h"

#include "platform/machine/display.h"
#include "platform/machine/video.h"

#include <cstring>

namespace platform {

void shown_picture_take(ShownPicture& out) {
    out.graphics = bios_current_mode() == VIDEO_MODE_GRAPHICS;
    if (!out.graphics) {
        out.indices.fill(0);
        out.dac.fill(0);
        out.palette.fill(0);
        return;
    }
    std::memcpy(out.indices.data(), video_memory, VIDEO_BYTES);
    std::memcpy(out.dac.data(), dac, 768);
    for (int i = 0; i < 768; ++i) out.palette[i] = dac_to_8bit(dac[i] & 63);
}

bool shown_picture_unchanged(const ShownPicture& picture) {
    bool graphics = bios_current_mode() == VIDEO_MODE_GRAPHICS;
    if (graphics != picture.graphics) return false;
    if (!graphics) return true;
    return std::memcmp(picture.indices.data(), video_memory, VIDEO_BYTES) == 0 &&
           std::memcmp(picture.dac.data(), dac, 768) == 0;
}

} // namespace platform
