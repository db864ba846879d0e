// The flash check on made-up pictures: toggles at known rates, patches either side of a quarter
// of the 10-degree window, bright flicker, the red rules, a slow ramp, motion and a sweep.
#include "platform/display/flash_check.h"
#include "platform/machine/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::FLASH_GENERAL;
using platform::FLASH_HEIGHT;
using platform::FLASH_PIXELS;
using platform::FLASH_RED_RGB;
using platform::FLASH_RED_UV;
using platform::FLASH_RULES;
using platform::FLASH_WIDTH;
using platform::VGA_REFRESH_HZ;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};
const Rgb BLACK{0, 0, 0}, WHITE{255, 255, 255};

// The state of a toggle at `hz` flashes a second at tick k (by the clock's time).
bool toggled_at(double hz, int64_t k) {
    return static_cast<int64_t>(std::floor(static_cast<double>(k) * 2 * hz / VGA_REFRESH_HZ)) % 2;
}
// Every `half` ticks.
bool toggled_every(int half, int64_t k) {
    return (k / half) % 2;
}

// Most changes of state in any one-second period (ticks less than a second apart), counted
// straight from the schedule: what the check must find where the change covers enough area.
int most_changes(const std::function<bool(int64_t)>& state, int ticks) {
    const int period = static_cast<int>(std::ceil(VGA_REFRESH_HZ));
    std::vector<int64_t> changes;
    for (int k = 1; k < ticks; ++k)
        if (state(k) != state(k - 1)) changes.push_back(k);
    int best = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
        size_t j = i;
        while (j < changes.size() && changes[j] - changes[i] < period) ++j;
        best = std::max(best, static_cast<int>(j - i));
    }
    return best;
}

struct Case {
    std::string name;
    Rgb off, on;
    int patch_w, patch_h; // the part that toggles, at the screen's top left
    std::function<bool(int64_t)> state;
    std::array<bool, FLASH_RULES> counted; // which rules see the change
    bool fails;
};

// Ticks of each case: three seconds.
constexpr int TICKS = 210;

void run_toggle(const Case& c, bool rgb_path) {
    platform::FlashAnalyser analyser(VGA_REFRESH_HZ);
    std::vector<uint8_t> indices(FLASH_PIXELS), rgb(FLASH_PIXELS * 3);
    std::array<uint8_t, 768> palette{};
    auto set = [&](int index, Rgb colour) {
        palette[index * 3] = colour.r;
        palette[index * 3 + 1] = colour.g;
        palette[index * 3 + 2] = colour.b;
    };
    set(0, c.off);
    set(1, c.on);
    for (int k = 0; k < TICKS; ++k) {
        uint8_t index = c.state(k) ? 1 : 0;
        for (int y = 0; y < FLASH_HEIGHT; ++y)
            for (int x = 0; x < FLASH_WIDTH; ++x)
                indices[y * FLASH_WIDTH + x] = x < c.patch_w && y < c.patch_h ? index : 0;
        if (rgb_path) {
            for (int i = 0; i < FLASH_PIXELS; ++i)
                for (int ch = 0; ch < 3; ++ch) rgb[i * 3 + ch] = palette[indices[i] * 3 + ch];
            analyser.step_rgb(rgb);
        } else {
            analyser.step_indexed(indices, palette);
        }
    }
    const int changes = most_changes(c.state, TICKS);
    const bool in_window = c.patch_w * c.patch_h * 4 > platform::FLASH_WINDOW_AREA;
    const bool on_screen = c.patch_w * c.patch_h * 4 > FLASH_PIXELS;
    const auto& peaks = analyser.run_peaks();
    for (int r = 0; r < FLASH_RULES; ++r) {
        EXPECT_EQ(peaks.window[r], c.counted[r] && in_window ? changes : 0)
            << c.name << ": " << platform::FLASH_RULE_NAMES[r] << " in the worst window";
        EXPECT_EQ(peaks.screen[r], c.counted[r] && on_screen ? changes : 0)
            << c.name << ": " << platform::FLASH_RULE_NAMES[r] << " over the screen";
    }
    EXPECT_EQ(peaks.fails(), c.fails) << c.name;
}

TEST(FlashCheck, TogglesPatchesAndColours) {
    using Rules = std::array<bool, FLASH_RULES>;
    const Rules general{true, false, false}, red_both{false, true, true};
    const Rules red_uv_only{false, true, false}, red_rgb_only{false, false, true};
    const Rules all{true, true, true}, none{false, false, false};
    auto at = [](double hz) { return [hz](int64_t k) { return toggled_at(hz, k); }; };
    auto every = [](int half) { return [half](int64_t k) { return toggled_every(half, k); }; };
    const Rgb red{150, 0, 0}, dim_red{60, 0, 0}, faint_red{50, 0, 0};
    const Rgb bright{237, 237, 237}; // relative luminance 0.85
    const std::vector<Case> cases = {
        // Whole screen, black and white, by the clock's time: 2 Hz passes (two and a half
        // flashes in the worst second, as its changes fall on ticks), 4 and 10 Hz fail. At
        // exactly 3 Hz the changes fall 11 or 12 ticks apart, so one second in six holds seven
        // of them: it fails by half a flash. Twelve-tick halves (2.92 Hz) pass with three.
        {"2 Hz", BLACK, WHITE, FLASH_WIDTH, FLASH_HEIGHT, at(2), general, false},
        {"3 Hz on the clock", BLACK, WHITE, FLASH_WIDTH, FLASH_HEIGHT, at(3), general, true},
        {"12-tick halves", BLACK, WHITE, FLASH_WIDTH, FLASH_HEIGHT, every(12), general, false},
        {"4 Hz", BLACK, WHITE, FLASH_WIDTH, FLASH_HEIGHT, at(4), general, true},
        {"10 Hz", BLACK, WHITE, FLASH_WIDTH, FLASH_HEIGHT, at(10), general, true},
        // A patch of 20 % of the 107x67 window never flashes a window; 30 % does (and is
        // far below a quarter of the screen).
        {"20 % patch at 10 Hz", BLACK, WHITE, 38, 38, at(10), general, false},
        {"30 % patch at 10 Hz", BLACK, WHITE, 46, 47, at(10), general, true},
        // Both states at 0.8 or more: no general flash however fast.
        {"bright flicker", bright, WHITE, FLASH_WIDTH, FLASH_HEIGHT, at(10), none, false},
        // Dark red and black: a luminance change under 0.1, but both red forms see it.
        {"dark red and black", BLACK, red, FLASH_WIDTH, FLASH_HEIGHT, at(5), red_both, true},
        // Two reds of one chromaticity: only (R-G-B)*320 changes (by 83).
        {"red and dimmer red", dim_red, red, FLASH_WIDTH, FLASH_HEIGHT, at(5), red_rgb_only, true},
        // A faint red against black: (R-G-B)*320 changes by 10 only, the chromaticity by 0.26.
        {"faint red and black", BLACK, faint_red, FLASH_WIDTH, FLASH_HEIGHT, at(5), red_uv_only,
         true},
        {"red and white at 2 Hz", WHITE, Rgb{255, 0, 0}, FLASH_WIDTH, FLASH_HEIGHT, at(2), all,
         false},
    };
    for (const Case& c : cases) run_toggle(c, false);
    run_toggle(cases[3], true); // the RGB path counts the same
}

// A picture per tick from a function of (tick, x, y) giving a grey level.
platform::FlashCounts run_greys(int ticks, const std::function<uint8_t(int, int, int)>& grey) {
    platform::FlashAnalyser analyser(VGA_REFRESH_HZ);
    std::vector<uint8_t> indices(FLASH_PIXELS);
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 256; ++i) palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = i;
    for (int k = 0; k < ticks; ++k) {
        for (int y = 0; y < FLASH_HEIGHT; ++y)
            for (int x = 0; x < FLASH_WIDTH; ++x) indices[y * FLASH_WIDTH + x] = grey(k, x, y);
        analyser.step_indexed(indices, palette);
    }
    return analyser.run_peaks();
}

TEST(FlashCheck, RampsMotionAndSweeps) {
    // Black to white and back over four seconds: two transitions, far apart.
    auto ramp = run_greys(420, [](int k, int, int) {
        int t = k % 280;
        return static_cast<uint8_t>(t < 140 ? t * 255 / 139 : (279 - t) * 255 / 139);
    });
    EXPECT_LE(ramp.window[FLASH_GENERAL], 2);
    EXPECT_FALSE(ramp.fails());

    // A fine black and white grating moving a pixel a tick: every pixel changes 8.8 times a
    // second, but any window brightens as much as it darkens: motion, no flash.
    auto grating = run_greys(
        210, [](int k, int x, int) { return static_cast<uint8_t>((x + k) / 8 % 2 ? 255 : 0); });
    EXPECT_EQ(grating.window[FLASH_GENERAL], 0);
    EXPECT_FALSE(grating.fails());

    // Wide bright bands rushing across at 25 pixels a tick: a window is swept in four or five
    // ticks (under a quarter of it in any one), bright then dark, eight times a second.
    auto sweep = run_greys(210, [](int k, int x, int) {
        return static_cast<uint8_t>((x + 25 * k) / 107 % 2 ? 230 : 20);
    });
    EXPECT_GE(sweep.window[FLASH_GENERAL], 14);
    EXPECT_TRUE(sweep.fails());
}

TEST(FlashCheck, ColourMeasures) {
    auto white = platform::measure_colour(255, 255, 255);
    EXPECT_NEAR(white.luminance, 1.0, 1e-4);
    EXPECT_NEAR(white.u, 0.1978, 1e-3);
    EXPECT_NEAR(white.v, 0.4683, 1e-3);
    EXPECT_FALSE(white.saturated_red);
    auto red = platform::measure_colour(255, 0, 0);
    EXPECT_NEAR(red.luminance, 0.2126, 1e-4);
    EXPECT_NEAR(red.red, 320, 1e-3);
    EXPECT_TRUE(red.saturated_red);
    EXPECT_NEAR(red.red_distance, 0, 1e-3);
    // Black has no chromaticity of its own: it is taken as the white point's.
    auto black = platform::measure_colour(0, 0, 0);
    EXPECT_EQ(black.luminance, 0);
    EXPECT_FALSE(black.saturated_red);
    EXPECT_NEAR(black.u, white.u, 1e-4);
}

} // namespace
