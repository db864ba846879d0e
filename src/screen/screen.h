// The display, the off-screen frame, palettes, flash, fade and sprites.
#pragma once
#include <cstdint>

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 200;
constexpr int FRAME_BYTES = 64000;
constexpr int BACK_BUFFER_BYTES = 64016; // the frame and 16 bytes never shown

// 256 entries of red, green, blue, each 0..63 (the DAC's 6 bits).
struct Palette {
    uint8_t rgb[768];
};

// The frame scenes draw into; allocated once at start-up.
extern uint8_t* back_buffer;

// Display memory as the show writes it directly (the slideshow draws sprites into it).
uint8_t* display_memory();

void set_display_mode(int mode);
void clear_display();
void copy_to_display(const uint8_t* source);
void clear_frame(uint8_t* frame);
void copy_frame(uint8_t* target, const uint8_t* source);
void set_palette(const Palette* palette);
// Brightens to white, one step per upload while the accumulated step stays below 255,
// then shows `palette` again. The caller's palette is never changed.
void flash_palette(const Palette* palette, uint8_t step);
// 64 uploads, each one unit darker, with delay_ms after each; the DAC is left black.
void fade_to_black(const Palette* palette, uint8_t delay_ms);
// Copies the non-zero pixels; column 0, row 0 and everything outside 320x200 are never written.
void draw_sprite(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* pixels,
                 uint8_t* target);
// Millisecond delay of the console.
void delay(uint32_t ms);
