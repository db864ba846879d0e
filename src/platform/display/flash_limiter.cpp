// The flash limiter: held regions, blends towards the colour shown before.
#include "platform/display/flash_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {
namespace {

// Turns palette-indexed pictures into the RGB pictures to show, holding back pixels that would add
// a flash transition where a region already has its share. A step asks the analyser which pixels
// are held, copies or blends the ones that differ, and hands the chosen colours back to be
// measured. The analyser thus counts the output rather than the input, and that count decides the
// holds of the next picture.
const std::array<double, 256>& linear_table() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int c = 0; c < 256; ++c) {
            double s = c / 255.0;
            t[c] = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

double to_linear(uint8_t c) {
    return linear_table()[c];
}

// The 8-bit level whose linear value is nearest.
uint8_t to_srgb(double l) {
    const auto& t = linear_table();
    auto above = std::lower_bound(t.begin(), t.end(), l);
    if (above == t.begin()) return 0;
    if (above == t.end()) return 255;
    auto below = above - 1;
    return static_cast<uint8_t>((l - *below <= *above - l ? below : above) - t.begin());
}

// The blend a of the way from `from` to `to`, in linear light.
std::array<uint8_t, 3> blend(const uint8_t* from, const uint8_t* to, double a) {
    std::array<uint8_t, 3> out{};
    for (int c = 0; c < 3; ++c) {
        double f = to_linear(from[c]), t = to_linear(to[c]);
        // Halfway from black to white is linear 0.5, whose nearest level is 188, not 128.
        out[c] = to_srgb(f + a * (t - f));
    }
    return out;
}

} // namespace

const FlashAnalyser::Quantised& FlashLimiter::measured(const std::array<uint8_t, 3>& c) {
    // The bit above the colour keeps black's key from matching an empty entry's 0.
    uint32_t key = uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2] | 0x1000000u;
    // The shift leaves 12 bits, 0 to 4095, as the slot; a colour that lands on a taken slot
    // replaces its entry.
    Cached& e = cache_[(key * 2654435761u) >> 20];
    if (e.key != key) {
        e.key = key;
        e.q = FlashAnalyser::quantise(measure_colour(c[0], c[1], c[2]));
    }
    return e.q;
}

FlashLimiter::FlashLimiter(double ticks_per_second)
    : analyser_(ticks_per_second), shown_(FLASH_PIXELS * 3), held_(FLASH_PIXELS) {}

void FlashLimiter::step(std::span<const uint8_t> indices, std::span<const uint8_t, 768> rgb8) {
    if (!have_palette_ || std::memcmp(palette_.data(), rgb8.data(), 768) != 0) {
        std::memcpy(palette_.data(), rgb8.data(), 768);
        for (int i = 0; i < 256; ++i)
            lut_[i] = FlashAnalyser::quantise(
                measure_colour(rgb8[i * 3], rgb8[i * 3 + 1], rgb8[i * 3 + 2]));
        have_palette_ = true;
    }
    analyser_.regions_at(started_ ? FLASH_HOLD_AT : 0, held_);
    changed_ = 0;
    for (int i = 0; i < FLASH_PIXELS; ++i) {
        const uint8_t* want = &rgb8[indices[i] * 3];
        uint8_t* out = &shown_[i * 3];
        // A pixel keeps its measure until it is set again, so a match needs no work. The first
        // picture is the exception: a black pixel would match the zeroed buffer without having
        // been measured.
        if (out[0] == want[0] && out[1] == want[1] && out[2] == want[2] && started_) continue;
        const FlashAnalyser::Quantised& m = lut_[indices[i]];
        if (!held_[i] || !analyser_.completes_transition(i, m)) {
            std::memcpy(out, want, 3);
            analyser_.set_measure(i, m);
            continue;
        }
        // The largest step towards the wanted colour that completes nothing; none at all when
        // every step would (what was shown completes nothing again).
        ++changed_;
        // A refused blend leaves `out` alone, so the next try starts from the same shown colour.
        // The next picture starts from the accepted blend: two steps of 0.5 towards a steady
        // colour leave a quarter of the way.
        for (double a : {0.75, 0.5, 0.25, 0.125}) {
            auto c = blend(out, want, a);
            auto cm = measured(c);
            if (analyser_.completes_transition(i, cm)) continue;
            std::memcpy(out, c.data(), 3);
            analyser_.set_measure(i, cm);
            break;
        }
    }
    started_ = true;
    analyser_.step_measured();
}

} // namespace platform
