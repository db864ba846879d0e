// The mirrored tunnel: two byte lookups, a 16-bit multiply-add and a fold per computed pixel.
#include "effects/tunnel.h"
#include "platform/machine/video.h"

#include "screen/screen.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t SOURCE_FOLD = 64000;

// One computed row: `angles` and `depths` already point at distance row dy, and `row`
// receives the 320 pixels. Offsets are 16-bit: the sum wraps modulo 65536, then folds once.
// Columns cx - k and cx + k share their distance, so each distance is looked up once.
void draw_tunnel_row(int32_t cx, const uint8_t* source, uint8_t* row, uint16_t phase,
                     const uint8_t* depths, const uint8_t* angles) {
    uint8_t by_distance[SCREEN_WIDTH];
    const int32_t reach = std::max(cx, SCREEN_WIDTH - 1 - cx);
    for (int32_t d = 0; d <= reach; ++d) {
        uint16_t offset = static_cast<uint16_t>(angles[d] + depths[d] * SCREEN_WIDTH + phase);
        if (offset >= SOURCE_FOLD) offset = static_cast<uint16_t>(offset - SOURCE_FOLD);
        by_distance[d] = source[offset];
    }
    for (int32_t x = 0; x < cx; ++x) row[x] = by_distance[cx - x];
    std::memcpy(row + cx, by_distance, static_cast<size_t>(SCREEN_WIDTH - cx));
}

} // namespace

void draw_mirrored_tunnel(int16_t cx, int16_t cy, const uint8_t* source, uint8_t* target,
                          uint32_t phase, const uint8_t* depths, const uint8_t* angles) {
    if (frame_unseen) return;
    const int32_t centre_x = std::clamp<int32_t>(cx, 0, SCREEN_WIDTH - 1);
    const int32_t centre_y = std::clamp<int32_t>(cy, 0, SCREEN_HEIGHT - 1);
    const uint16_t phase16 = static_cast<uint16_t>(phase);
    const bool upper = centre_y < SCREEN_HEIGHT / 2;
    // Above the middle the rows below the centre are computed, else the rows above it. A mirror
    // past the frame is clamped to its edge row, so later rows keep overwriting that row.
    const int32_t first = upper ? centre_y : 0;
    const int32_t end = upper ? SCREEN_HEIGHT : centre_y;
    for (int32_t r = first; r < end; ++r) {
        const int32_t dy = upper ? r - centre_y : centre_y - r;
        const int32_t m = upper ? std::max(2 * centre_y + 1 - r, 0)
                                : std::min(2 * centre_y - 1 - r, SCREEN_HEIGHT - 1);
        uint8_t* row = target + r * SCREEN_WIDTH;
        draw_tunnel_row(centre_x, source, row, phase16, depths + dy * SCREEN_WIDTH,
                        angles + dy * SCREEN_WIDTH);
        std::memcpy(target + m * SCREEN_WIDTH, row, SCREEN_WIDTH);
    }
}
