// What the display shows, taken in one place: video memory through the DAC (the text screen
// counts as black here), with its palette widened to 8 bits as the monitor shows it.
#pragma once
#include <array>
#include <cstdint>

namespace platform {

struct ShownPicture {
    bool graphics = false;
    std::array<uint8_t, 320 * 200> indices{};
    std::array<uint8_t, 768> dac{};     // 6-bit, as uploaded
    std::array<uint8_t, 768> palette{}; // 8-bit
};

void shown_picture_take(ShownPicture& out);
// True when the display still shows `picture`.
bool shown_picture_unchanged(const ShownPicture& picture);

} // namespace platform
