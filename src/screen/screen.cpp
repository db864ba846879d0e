// Screen operations on the virtual VGA.
#include "screen/screen.h"

#include "platform/machine/clock.h"
#include "platform/machine/video.h"

#include <cstring>

// Frames are plain byte buffers: callers draw into one, then copy_to_display moves it whole to
// video memory and reports it through video_frame_copied, a report clear_display does not make.
// Palette effects change a local copy and send it through set_palette, so the picture changes
// without redrawing a pixel.
uint8_t* back_buffer = nullptr;

uint8_t* display_memory() {
    return video_memory;
}

void set_display_mode(int mode) {
    bios_set_mode(mode);
}

void clear_display() {
    std::memset(video_memory, 0, FRAME_BYTES);
}

void copy_to_display(const uint8_t* source) {
    std::memcpy(video_memory, source, FRAME_BYTES);
    video_frame_copied();
}

void clear_frame(uint8_t* frame) {
    std::memset(frame, 0, FRAME_BYTES);
}

void copy_frame(uint8_t* target, const uint8_t* source) {
    std::memcpy(target, source, FRAME_BYTES);
}

void set_palette(const Palette* palette) {
    dac_upload(palette->rgb);
}

void flash_palette(const Palette* palette, uint8_t step) {
    Palette work = *palette;
    unsigned accumulator = 0;
    do {
        for (auto& c : work.rgb) c = c < 63 ? static_cast<uint8_t>(c + 1) : 63;
        set_palette(&work);
        // The upload comes before the test, so step 255 still gives one brightened palette; step
        // 51 gives five, the sum reaching 255 on the fifth.
        accumulator += step;
    } while (accumulator < 255);
    set_palette(palette);
}

void fade_to_black(const Palette* palette, uint8_t delay_ms) {
    Palette work = *palette;
    for (int i = 0; i < 64; ++i) {
        for (auto& c : work.rgb)
            if (c != 0) --c;
        set_palette(&work);
        delay(delay_ms);
    }
}

void draw_sprite(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* pixels,
                 uint8_t* target) {
    const uint8_t* src = pixels;
    for (int32_t row = y; row < y + height; ++row) {
        // The source pointer advances for clipped pixels too, which keeps later pixels and rows
        // aligned when part of the sprite lies off screen.
        for (int32_t column = x; column < x + width; ++column, ++src) {
            if (column > 0 && column < SCREEN_WIDTH && row > 0 && row < SCREEN_HEIGHT && *src != 0)
                target[row * SCREEN_WIDTH + column] = *src;
        }
    }
}

void delay(uint32_t ms) {
    platform::clock_sleep(static_cast<platform::Nanos>(ms) * 1'000'000);
}
