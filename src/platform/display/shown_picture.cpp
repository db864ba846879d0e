// The shown picture, taken from video memory and the DAC.
#include "platform/display/shown_picture.h"

#include "platform/display/flash_limiter.h"
#include "platform/machine/display.h"
#include "platform/machine/video.h"

#include <cstring>
#include <memory>

namespace platform {

// Fills every field in either mode, so a reused `out` keeps nothing of an earlier picture.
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
    // The DAC copy above stays raw because shown_picture_unchanged compares it byte for byte with
    // the live one; only the low six bits go into the palette.
    for (int i = 0; i < 768; ++i) out.palette[i] = dac_to_8bit(dac[i] & 63);
}

bool shown_picture_unchanged(const ShownPicture& picture) {
    bool graphics = bios_current_mode() == VIDEO_MODE_GRAPHICS;
    if (graphics != picture.graphics) return false;
    // Two text screens count as the same whatever they say, since both are taken as black.
    if (!graphics) return true;
    return std::memcmp(picture.indices.data(), video_memory, VIDEO_BYTES) == 0 &&
           std::memcmp(picture.dac.data(), dac, 768) == 0;
}

namespace {
struct Filter {
    FlashLimiter limiter;
    ShownPicture seen; // what the display held when the limiter last took it
    bool taken = false;
    // Starts below 0 so that a call at time 0, whose picture number is 0, is taken.
    int64_t picture = -1;
    std::array<uint8_t, 320 * 200 * 3> rgb{};
    Filter() : limiter(FILTER_PICTURES_PER_SECOND) {}
};
std::unique_ptr<Filter> filter;
} // namespace

void display_filter_start() {
    filter = std::make_unique<Filter>();
}

void display_filter_stop() {
    filter.reset();
}

bool display_filter_on() {
    return filter != nullptr;
}

// The reference points into the running Filter, or into one static buffer that the next unfiltered
// call overwrites; stopping or restarting the filter ends the former.
const std::array<uint8_t, 320 * 200 * 3>& shown_rgb(int64_t at) {
    static std::array<uint8_t, 320 * 200 * 3> plain;
    if (!filter) {
        display_render_rgb(plain);
        return plain;
    }
    Filter& f = *filter;
    // Each number covers 10,000,000 ns: times of 20 ms and 29 ms both give picture 2, so the
    // limiter steps at most once for them.
    int64_t picture = at / (1'000'000'000 / FILTER_PICTURES_PER_SECOND);
    // Pixels still held back keep the limiter stepping on a still display. When nothing is due the
    // number is not used up, so a change later in the same 10 ms is still taken.
    if (picture > f.picture &&
        (!f.taken || f.limiter.changed_pixels() > 0 || !shown_picture_unchanged(f.seen))) {
        f.picture = picture;
        f.taken = true;
        shown_picture_take(f.seen);
        f.limiter.step(f.seen.indices, f.seen.palette);
        std::memcpy(f.rgb.data(), f.limiter.shown().data(), f.rgb.size());
    }
    return f.rgb;
}

int shown_rgb_changed_pixels() {
    return filter ? filter->limiter.changed_pixels() : 0;
}

} // namespace platform
