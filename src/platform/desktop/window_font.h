// The overlay's bitmap font: 5x7 glyphs for upper-case letters, digits and a little punctuation.
#pragma once
#include <array>
#include <cstdint>

namespace platform {

constexpr int OVERLAY_GLYPH_WIDTH = 5;
constexpr int OVERLAY_GLYPH_HEIGHT = 7;

// Seven rows, top first; bit 4 is the leftmost column. Lower case shows as upper case; a
// character without a glyph shows as '?'.
const std::array<uint8_t, OVERLAY_GLYPH_HEIGHT>& overlay_glyph(char c);

} // namespace platform
