// Video memory, DAC and the sinks that watch them.
#include "platform/machine/video.h"

#include "platform/machine/clock.h"
#include "platform/machine/console.h"
#include "platform/machine/display.h"
#include "platform/machine/text_screen.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Holds the display's state, the pixels and the palette, and tells the registered sinks after each
// change made through these functions. A mode set, a palette upload and a copied frame each update
// the state first and call the sinks last, so a sink reads the new state. The upload and the frame
// also pass through the clock before the sinks hear of them.
uint8_t video_memory[VIDEO_BYTES];
uint8_t dac[768];

namespace {
int current_mode = VIDEO_MODE_TEXT;
uint64_t frames_copied = 0;
uint64_t dac_uploads = 0;
bool copy_waiting = false;
std::vector<std::shared_ptr<platform::DisplaySink>>& sinks() {
    // Built on first use, so a sink can be added whatever the order of static initialisation.
    static std::vector<std::shared_ptr<platform::DisplaySink>> s;
    return s;
}
} // namespace

void bios_set_mode(int mode) {
    std::fflush(stdout); // what was printed lands on the screen it was printed on
    platform::console_settle();
    current_mode = mode;
    platform::text_screen_clear();
    std::memset(video_memory, 0, sizeof video_memory);
    std::memset(dac, 0, sizeof dac);
    // The sinks are called once memory, palette and text are cleared, so none sees the old picture
    // under the new mode.
    for (auto& s : sinks()) s->mode_changed(mode);
}

int bios_current_mode() {
    return current_mode;
}

void dac_upload(const uint8_t* palette) {
    // Copies 768 bytes, which the caller must supply; the values are stored unmasked.
    std::memcpy(dac, palette, sizeof dac);
    ++dac_uploads;
    platform::clock_sleep(platform::DAC_UPLOAD_COST); // on both clocks: it gives a flash its length
    for (auto& s : sinks()) s->dac_changed();
}

void video_frame_copied() {
    // Set just for the wait, so code that runs during it can tell that a finished frame is
    // pending.
    copy_waiting = true;
    platform::clock_wait_frame();
    copy_waiting = false;
    // Counted after the wait and before the sinks: the first frame they get is number 1.
    ++frames_copied;
    for (auto& s : sinks()) s->frame_copied(frames_copied);
}

bool video_frame_waiting() {
    return copy_waiting;
}
uint64_t video_frames_copied() {
    return frames_copied;
}
uint64_t video_dac_uploads() {
    return dac_uploads;
}

namespace platform {

void display_add_sink(std::shared_ptr<DisplaySink> sink) {
    sinks().push_back(std::move(sink));
}

void display_idle() {
    for (auto& s : sinks()) s->idle();
}

void display_shutdown() {
    for (auto& s : sinks()) s->shutdown();
    sinks().clear();
}

// Drops the sinks without calling their shutdown.
void display_reset_for_tests() {
    sinks().clear();
    current_mode = VIDEO_MODE_TEXT;
    frames_copied = 0;
    dac_uploads = 0;
    text_screen_clear();
    std::memset(video_memory, 0, sizeof video_memory);
    std::memset(dac, 0, sizeof dac);
}

void display_render_rgb(std::span<uint8_t, 320 * 200 * 3> out) {
    // Outside graphics mode the picture is black; text is not drawn here.
    if (current_mode != VIDEO_MODE_GRAPHICS) {
        std::memset(out.data(), 0, out.size());
        return;
    }
    // Converts the 256 colours once, then looks up each of the 64000 pixels. The mask keeps the
    // six bits a DAC component has.
    uint8_t lut[256][3];
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) lut[i][c] = dac_to_8bit(dac[i * 3 + c] & 63);
    for (int i = 0; i < VIDEO_BYTES; ++i) std::memcpy(&out[i * 3], lut[video_memory[i]], 3);
}

} // namespace platform
