// The virtual VGA: mode-13h video memory, the 6-bit DAC, the BIOS mode set.
#pragma once
#include <cstdint>

constexpr int VIDEO_WIDTH = 320;
constexpr int VIDEO_HEIGHT = 200;
constexpr int VIDEO_BYTES = VIDEO_WIDTH * VIDEO_HEIGHT;
constexpr int VIDEO_MODE_GRAPHICS = 0x13;
constexpr int VIDEO_MODE_TEXT = 3;

// What the display shows: video memory through the DAC (256 entries, r g b, 0..63 each).
extern uint8_t video_memory[VIDEO_BYTES];
extern uint8_t dac[768];

// BIOS mode set: clears video memory and loads the default (black) palette.
void bios_set_mode(int mode);
int bios_current_mode();
// One DAC upload of all 256 entries from entry 0 (768 port writes).
void dac_upload(const uint8_t* palette);
// The show has copied a whole frame into video memory: waits for the frame clock, shows it.
void video_frame_copied();
// True while a copied frame waits for its tick (video memory already holds it).
bool video_frame_waiting();
// Frames copied to video memory so far.
uint64_t video_frames_copied();
// True while a seek's run-up builds a frame that nobody will see: every frame of the show is
// drawn whole again before one is seen, so an effect may leave such a frame's pixels undrawn
// (and must still do everything else it does). Checked once per span or effect.
extern bool frame_unseen;
// DAC uploads so far.
uint64_t video_dac_uploads();
