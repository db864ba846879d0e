// The additive echo: shifted quarter-value copies summed into the back buffer.
#include "effects/echo.h"
#include "platform/machine/video.h"

#include "assets/pcx.h"
#include "control/demo_sequence.h"
#include "control/music_position.h"
#include "effects/tables.h"
#include "platform/machine/keys.h"
#include "screen/screen.h"

#include <cstring>

namespace {

// d[i] = (d[i] + (s[i] >> 2)) mod 256 for i in [0, width), eight bytes to a 64-bit word (the
// browser's code has no byte vectors): a quarter is below 64, so adding it to a byte's low seven
// bits never carries into the next byte, and the top bit is the old one flipped by that carry.
void add_quarters(uint8_t* d, const uint8_t* s, int32_t width) {
    constexpr uint64_t QUARTER = 0x3F3F3F3F3F3F3F3Full, LOW = 0x7F7F7F7F7F7F7F7Full;
    int32_t i = 0;
    for (; i + 8 <= width; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, d + i, sizeof a);
        std::memcpy(&b, s + i, sizeof b);
        a = ((a & LOW) + ((b >> 2) & QUARTER)) ^ (a & ~LOW);
        std::memcpy(d + i, &a, sizeof a);
    }
    for (; i < width; ++i) d[i] = static_cast<uint8_t>(d[i] + (s[i] >> 2));
}

// Pixel offset of one copy: a point of the circle of radius m, scaled down by divisor; the
// shift is arithmetic, so negative offsets round toward minus infinity.
int32_t echo_offset(int32_t table_value, int32_t m, int32_t divisor) {
    return (table_value * m / divisor) >> 8;
}

} // namespace

void add_shifted_picture(int32_t dx, int32_t dy, uint8_t* frame, const uint8_t* pixels) {
    if (frame_unseen) return;
    int32_t destination_column = dx > 0 ? dx : 0;
    int32_t source_column = dx > 0 ? 0 : -dx;
    int32_t right = dx + SCREEN_WIDTH;
    if (right > SCREEN_WIDTH - 1) right = SCREEN_WIDTH - 1;
    int32_t destination_row = dy > 0 ? dy : 0;
    int32_t source_row = dy > 0 ? 0 : -dy;
    int32_t bottom = dy + SCREEN_HEIGHT;
    if (bottom > SCREEN_HEIGHT - 1) bottom = SCREEN_HEIGHT - 1;
    // Exclusive limits: the last column and row stay undrawn for non-negative offsets.
    const int32_t width = right - destination_column;
    for (int32_t row = destination_row; row < bottom; ++row, ++source_row)
        add_quarters(frame + row * SCREEN_WIDTH + destination_column,
                     pixels + source_row * SCREEN_WIDTH + source_column, width);
}

void run_echo_phase(int32_t* angles, const int32_t* speeds, uint8_t move_x, uint8_t move_y,
                    int32_t amplitude, int32_t divisor) {
    const int32_t step = amplitude / 64;
    int32_t dx = 0, dy = 0; // an axis that does not move keeps its last offset
    begin_music_wait("the next order position");
    poll_music();
    const uint32_t start = music_position;
    int32_t m = amplitude - static_cast<int32_t>(music_row) * step;
    do {
        clear_frame(back_buffer);
        for (int i = 0; i < 4; ++i) {
            if (move_x) dx = echo_offset(cosine512[angles[i] % 360], m, divisor);
            if (move_y) dy = echo_offset(sine512[angles[i] % 360], m, divisor);
            angles[i] += speeds[i];
            add_shifted_picture(dx, dy, back_buffer, effect_picture->pixels);
        }
        copy_to_display(back_buffer);
        if (key_waiting()) check_abort_key();
        poll_music();
        m = amplitude - static_cast<int32_t>(music_row) * step;
    } while (music_position == start);
    flash_palette(effect_picture->palette, 2);
}
