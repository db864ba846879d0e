// The text screen's font: one 9x16 cell per printable ASCII character.
#pragma once
#include <array>
#include <cstdint>

namespace platform {

constexpr int TEXT_CELL_WIDTH = 9;
constexpr int TEXT_CELL_HEIGHT = 16;

// Sixteen rows, top first; bit 8 is the leftmost of the cell's nine columns. The ninth column and
// the first stay blank, as the gap between characters.
using TextGlyph = std::array<uint16_t, TEXT_CELL_HEIGHT>;

// Any byte outside printable ASCII shows as '?'.
const TextGlyph& text_glyph(unsigned char c);

} // namespace platform
