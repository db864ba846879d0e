// The flash limiter (--reduce-flashing): what is shown, measured as it is shown, kept under the
// flash thresholds. It changes only the picture, never the show.
#pragma once
#include "platform/display/flash_check.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// Where a region (window or screen) already holds FLASH_HOLD_AT transitions in the trailing
// second, its pixels complete no further one: each shows the colour it was to show, or, where
// that would complete a transition, the nearest blend towards what it showed before that does
// not (in the end what it showed). Transitions already under way may still complete a region's
// change in the next FLASH_TOGETHER_TICKS - 1 ticks, so a region ends with at most
// FLASH_MAX_TRANSITIONS.
constexpr int FLASH_HOLD_AT = FLASH_MAX_TRANSITIONS - (FLASH_TOGETHER_TICKS - 1);

class FlashLimiter {
  public:
    // `ticks_per_second`: at least the rate of the pictures it is given (a second then holds
    // no more of them than it counts).
    explicit FlashLimiter(double ticks_per_second);

    // The next picture: 320x200 indices through 8-bit RGB entries; the shown picture (RGB888)
    // is `shown()` afterwards.
    void step(std::span<const uint8_t> indices, std::span<const uint8_t, 768> rgb8);
    const std::vector<uint8_t>& shown() const { return shown_; }
    // Pixels of the last picture that differ from what they were to show.
    int changed_pixels() const { return changed_; }
    const FlashAnalyser& analyser() const { return analyser_; }

  private:
    const FlashAnalyser::Quantised& measured(const std::array<uint8_t, 3>& rgb);

    FlashAnalyser analyser_;
    struct Cached {
        uint32_t key = 0; // 0x1RRGGBB once filled
        FlashAnalyser::Quantised q;
    };
    std::array<Cached, 4096> cache_{};
    std::vector<uint8_t> shown_, held_;
    std::array<FlashAnalyser::Quantised, 256> lut_{};
    std::array<uint8_t, 768> palette_{};
    bool have_palette_ = false, started_ = false;
    int changed_ = 0;
};

} // namespace platform
