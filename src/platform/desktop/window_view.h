// The window's rules that need no display: PC keystrokes for SDL keys, viewer keys, letterbox,
// screenshot names; and probes of the open window for tests and benchmarks.
#pragma once
#include "platform/machine/key_queue.h"

#include <SDL.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The keystroke the BIOS would queue for this key-down (set-1 scan code, character); nothing for
// keys that queue no keystroke (Shift, Ctrl, Alt, the locks).
std::optional<Key> pc_keystroke(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod);

// Keys the window keeps for the viewer; they never reach the show's queue.
enum class ViewerAction { none, toggle_fullscreen, screenshot, toggle_pause, toggle_overlay };
ViewerAction viewer_action(SDL_Keycode sym, uint16_t mod);

// The largest 4:3 rectangle centred in an output of this size.
SDL_Rect letterbox(int output_width, int output_height);

// "zelkmirl-NNNN.png": the first number from 0000 with no such file in `folder`; empty when all
// ten thousand are taken. The name is returned without the folder.
std::string next_screenshot_name(const std::string& folder);

// Probes of the open window: false / 0 when there is none.
// Draws the current view (as the next present would) and reads it back as RGB888.
bool window_read_pixels(std::vector<uint8_t>* rgb, int* width, int* height);
uint64_t window_presents();
// Whether SDL has the window fullscreen (on the desktop's mode), and its size in SDL's units.
bool window_fullscreen_and_size(bool* fullscreen, int* width, int* height);
// Window events (exposed, resized, ...) that asked for a present: other windows on the same
// display cause them too.
uint64_t window_redraw_events();
// Presents now, ignoring the once-per-refresh pacing.
void window_present_now();

} // namespace platform
