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

namespace platform {

// The display-side filters on the shown picture: today the flash limiter (--reduce-flashing).
// Off by default; with one on, pictures are RGB (the indexed outputs turn to RGB too).
void display_filter_start();
void display_filter_stop();
bool display_filter_on();
// The graphics picture shown at clock time `at` (nanoseconds), RGB888 320x200, after the
// filters. The filters look at the display at most once in each 10 ms of the clock (so a
// second holds no more than FILTER_PICTURES_PER_SECOND of their pictures, on any clock and
// any display), and only when it has changed or they still hold back some of it.
constexpr int FILTER_PICTURES_PER_SECOND = 100;
const std::array<uint8_t, 320 * 200 * 3>& shown_rgb(int64_t at);
// Pixels of the last filtered picture that show something else than the display holds.
int shown_rgb_changed_pixels();

} // namespace platform
