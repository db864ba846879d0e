// The text screen: a terminal's handling of written bytes, and its picture in the 9x16 font.
#include "platform/machine/text_screen.h"

#include "platform/machine/console.h"
#include "platform/machine/video.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// Turns written bytes into an 80x25 grid of characters and that grid into palette indices.
// text_screen_write feeds take one byte at a time; take handles control bytes and escape sequences
// and hands what is left to put, which stores the character and moves the cursor. One static State
// holds the grid and the parser's flags, and its mutex is held while either is read or changed.
// The functions that report on the screen or note a keystroke settle the console first, before
// they take that lock. Rendering needs no lock, as it works on the TextScreen it is given.
enum class Escape { none, started, sequence };

struct State {
    std::mutex mutex;
    TextScreen screen;
    bool pending_wrap = false; // a character went into the last column: the next one wraps
    Escape escape = Escape::none;
    bool in_utf8 = false;
    bool unanswered = false;
};

State& state() {
    static State s;
    return s;
}

// On the last row the cursor stays on row 24 and the text moves instead: rows 1 to 24 (1920 bytes)
// go up by one and the last 80 cells become spaces.
void new_line(State& s) {
    auto& sc = s.screen;
    sc.column = 0;
    s.pending_wrap = false;
    if (sc.row + 1 < TEXT_ROWS) {
        ++sc.row;
        return;
    }
    // Source and destination overlap, so this has to be memmove.
    std::memmove(sc.cells.data(), sc.cells.data() + TEXT_COLUMNS, (TEXT_ROWS - 1) * TEXT_COLUMNS);
    std::fill(sc.cells.end() - TEXT_COLUMNS, sc.cells.end(), ' ');
}

// The 80th character leaves the cursor in column 79 and sets pending_wrap; the 81st makes the new
// line. So 80 characters followed by '\n' move down one row, not two.
void put(State& s, char c) {
    auto& sc = s.screen;
    if (s.pending_wrap) new_line(s);
    sc.cells[static_cast<size_t>(sc.row * TEXT_COLUMNS + sc.column)] = c;
    if (sc.column + 1 < TEXT_COLUMNS)
        ++sc.column;
    else
        s.pending_wrap = true;
}

// The parser's state outlives the call, so an escape sequence or a UTF-8 character may be split
// between two writes.
void take(State& s, unsigned char c) {
    if (s.escape == Escape::started) {
        s.escape = c == '[' ? Escape::sequence : Escape::none;
        return;
    }
    if (s.escape == Escape::sequence) {
        // A byte from 0x40 to 0x7E ends the sequence: in ESC [ 3 1 m the digits are swallowed and
        // 'm' is the last byte dropped.
        if (c >= 0x40 && c <= 0x7E) s.escape = Escape::none;
        return;
    }
    // A UTF-8 character is one cell: its lead byte shows as '?', the rest are skipped.
    if (c >= 0x80 && c < 0xC0 && s.in_utf8) return;
    // An ASCII byte clears the flag, so a continuation byte without a lead byte shows as '?'
    // itself.
    s.in_utf8 = c >= 0xC0;
    auto& sc = s.screen;
    switch (c) {
    case 27:
        s.escape = Escape::started;
        return;
    case '\n':
        new_line(s);
        return;
    case '\r':
        sc.column = 0;
        s.pending_wrap = false;
        return;
    case '\t':
        if (s.pending_wrap) return;
        // The next multiple of 8, held to the last column: from 5 to 8, from 75 to 79 rather than
        // 80.
        sc.column = std::min(TEXT_COLUMNS - 1, (sc.column / 8 + 1) * 8);
        return;
    case '\b':
        // The column never moved past 79, so dropping the wrap is the whole step back.
        if (s.pending_wrap)
            s.pending_wrap = false;
        else if (sc.column > 0)
            --sc.column;
        return;
    default:
        break;
    }
    if (c < 32 || c == 127) return;
    put(s, c < 127 ? static_cast<char>(c) : '?');
}

} // namespace

bool TextScreen::blank() const {
    return std::all_of(cells.begin(), cells.end(), [](char c) { return c == ' '; });
}

void text_screen_clear() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // The count goes on across the reset: starting again at 0 could make a new screen pass for an
    // older one with the same version.
    uint64_t version = s.screen.version + 1;
    s.screen = TextScreen{};
    s.screen.version = version;
    s.pending_wrap = false;
    s.escape = Escape::none;
    s.in_utf8 = false;
}

void text_screen_write(std::string_view bytes) {
    if (bytes.empty()) return;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    for (char c : bytes) take(s, static_cast<unsigned char>(c));
    ++s.screen.version;
    s.unanswered = true;
}

TextScreen text_screen() {
    console_settle();
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.screen;
}

void text_screen_render(const TextScreen& screen, bool cursor,
                        std::span<uint8_t, TEXT_PIXELS> out) {
    for (int row = 0; row < TEXT_ROWS; ++row)
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            const TextGlyph& glyph =
                text_glyph(static_cast<unsigned char>(screen.cells[row * TEXT_COLUMNS + column]));
            // Row 1, column 2 starts at 16 * 720 + 2 * 9 = 11538.
            uint8_t* cell =
                out.data() + (row * TEXT_CELL_HEIGHT) * TEXT_WIDTH + column * TEXT_CELL_WIDTH;
            bool here = cursor && row == screen.row && column == screen.column;
            for (int y = 0; y < TEXT_CELL_HEIGHT; ++y) {
                // The cursor is the cell's two lines below the baseline, as the BIOS sets it.
                uint16_t bits = here && (y == 13 || y == 14) ? 0x1FF : glyph[y];
                for (int x = 0; x < TEXT_CELL_WIDTH; ++x)
                    cell[y * TEXT_WIDTH + x] =
                        (bits >> (TEXT_CELL_WIDTH - 1 - x)) & 1 ? TEXT_INK : 0;
            }
        }
}

const std::array<uint8_t, 768>& text_palette() {
    static const std::array<uint8_t, 768> palette = [] {
        std::array<uint8_t, 768> p{};
        p[TEXT_INK * 3] = p[TEXT_INK * 3 + 1] = p[TEXT_INK * 3 + 2] = 42; // 0xAA
        return p;
    }();
    return palette;
}

bool text_cursor_visible(int64_t frame) {
    // Frames 0 to 7 show the cursor, 8 to 15 hide it, 16 shows it again.
    return frame / TEXT_CURSOR_BLINK_FRAMES % 2 == 0;
}

void text_screen_key_read() {
    console_settle();
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.unanswered = false;
}

bool text_screen_final() {
    console_settle();
    if (bios_current_mode() != VIDEO_MODE_TEXT) return false;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.unanswered && !s.screen.blank();
}

} // namespace platform
