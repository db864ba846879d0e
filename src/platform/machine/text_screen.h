// The text screen of BIOS mode 3: 80x25 characters that the console writes as a terminal does.
#pragma once
#include "platform/machine/text_font.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;
constexpr int TEXT_WIDTH = TEXT_COLUMNS * TEXT_CELL_WIDTH; // 720
constexpr int TEXT_HEIGHT = TEXT_ROWS * TEXT_CELL_HEIGHT;  // 400
constexpr int TEXT_PIXELS = TEXT_WIDTH * TEXT_HEIGHT;
constexpr uint8_t TEXT_INK = 7; // light grey on black (index 0), as the BIOS sets mode 3
// The cursor shows for 8 refreshes, then hides for 8.
constexpr int TEXT_CURSOR_BLINK_FRAMES = 8;

// What the screen holds: characters row by row (a space where nothing was written), the cursor.
struct TextScreen {
    std::array<char, TEXT_COLUMNS * TEXT_ROWS> cells{};
    int row = 0, column = 0;
    uint64_t version = 0; // counts changes
    TextScreen() { cells.fill(' '); }
    bool blank() const;
};

// A mode set: empty screen, cursor home.
void text_screen_clear();
// Bytes as a terminal takes them: printable ASCII, '\n' (a new line), '\r', '\t', '\b';
// escape sequences and other control characters are dropped, any other character shows as '?'.
// Writing past the last row scrolls the screen up.
void text_screen_write(std::string_view bytes);
TextScreen text_screen();

// The screen as 720x400 indices (0 black, TEXT_INK), with or without the cursor.
void text_screen_render(const TextScreen& screen, bool cursor, std::span<uint8_t, TEXT_PIXELS> out);
// The text mode's palette as the DAC holds it (6-bit components).
const std::array<uint8_t, 768>& text_palette();
// Is the cursor shown at this refresh (counted at the VGA rate)?
bool text_cursor_visible(int64_t frame);

// The show took a keystroke: what the screen shows so far has been answered.
void text_screen_key_read();
// The run ends on text worth keeping up: text mode, something on the screen, and printed since
// the show last took a key (the credits, an error; not a warning already answered).
bool text_screen_final();

} // namespace platform
