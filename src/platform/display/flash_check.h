// Flash measurement of the shown picture: general flashes and red flashes per 107x67 window (a
// quarter of it is 25 % of a 10-degree field when 320x200 fills a 4:3 screen) and over the whole
// screen, counted over every one-second period of frame-clock ticks.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

constexpr int FLASH_WIDTH = 320;
constexpr int FLASH_HEIGHT = 200;
constexpr int FLASH_PIXELS = FLASH_WIDTH * FLASH_HEIGHT;
constexpr int FLASH_WINDOW_W = 107;
constexpr int FLASH_WINDOW_H = 67;
// A region transitions when strictly more than a quarter of its pixels do, together.
constexpr int FLASH_WINDOW_AREA = FLASH_WINDOW_W * FLASH_WINDOW_H;
// More than this many transitions (three flashes) in one second fails.
constexpr int FLASH_MAX_TRANSITIONS = 6;
// Pixel transitions completed within this many ticks (57 ms at 70 Hz) are one change of a
// region when they go the same way: the tunnel's band edges cross a window in three to five.
constexpr int FLASH_TOGETHER_TICKS = 4;

// The three rules: relative luminance (0.1 or more, darker state below 0.8), red in CIE 1976
// u'v' (a saturated red state, R/(R+G+B) >= 0.8 in linear light, and more than 0.2 of
// chromaticity change), and red as (R-G-B)*320 (a change of more than 20, the redder state
// saturated).
enum FlashRule { FLASH_GENERAL, FLASH_RED_UV, FLASH_RED_RGB, FLASH_RULES };
constexpr const char* FLASH_RULE_NAMES[FLASH_RULES] = {"general", "red u'v'", "red (R-G-B)"};

// What the rules see of one colour (8-bit sRGB).
struct ColourMeasure {
    float luminance = 0;        // relative luminance, 0..1
    float red = 0;              // max(0, R-G-B)*320, linear channels
    float u = 0, v = 0;         // CIE 1976 u'v' (black: the white point's)
    float red_distance = 0;     // u'v' distance from the red primary's chromaticity
    bool saturated_red = false; // R/(R+G+B) >= 0.8, linear channels
};
ColourMeasure measure_colour(uint8_t r, uint8_t g, uint8_t b);

// Transitions in the trailing second: the worst 107x67 window and the whole screen, per rule.
struct FlashCounts {
    std::array<int, FLASH_RULES> window{};
    std::array<int, FLASH_RULES> screen{};
    bool fails() const;
};

// Per-pixel transition tracking: each pixel remembers, per rule, where it has been since its
// last transition (its extremes); a transition completes when it moves far enough the other
// way. A region (window or screen) transitions one way when more than a quarter of its area
// does so together:
// - in the same tick (a flash, a pattern that reverses: every part at once), or
// - within FLASH_TOGETHER_TICKS ticks, counting each pixel's last transition and taking those
//   that went the other way off (a bright band that sweeps the window: the tunnel's, a corner
//   window's mean 0.07 -> 0.59 -> 0.10 in four ticks).
// Taking the other way off is what tells a sweep from motion: a moving pattern brightens as
// many pixels as it darkens in any few ticks, and in any one tick only the thin strips its
// edges cross. A region's transitions alternate (a flash is a pair of opposing ones).
class FlashAnalyser {
  public:
    // `ticks_per_second`: the frame clock (70.086 Hz on the virtual VGA).
    explicit FlashAnalyser(double ticks_per_second);

    // One tick as shown: 320x200 palette indices through 256 8-bit RGB entries.
    void step_indexed(std::span<const uint8_t> indices, std::span<const uint8_t, 768> rgb8);
    // One tick as shown: 320x200 RGB888.
    void step_rgb(std::span<const uint8_t> rgb);
    // One tick that shows what the previous one showed.
    void step_unchanged();
    // For a limiter that measures its own output: pixel i shows `m` from the next step_measured
    // on (until set again); the step then looks at the pixels set since the last one.
    void set_measure(int i, const ColourMeasure& m);
    struct Quantised;
    void set_measure(int i, const Quantised& q);
    void step_measured();

    int64_t ticks() const { return tick_; }
    // The highest trailing-second counts since the last take; the next take starts from the
    // counts that stand now.
    FlashCounts take_peaks();
    // The counts over the whole run so far.
    const FlashCounts& run_peaks() const { return run_peaks_; }
    // Trailing-second transitions of the window at (x, y) (its top-left pixel) and of the screen.
    int window_transitions(FlashRule rule, int x, int y) const;
    int screen_transitions(FlashRule rule) const;

    // For a limiter: would showing `m` at pixel i now complete a transition of any rule?
    bool completes_transition(int i, const ColourMeasure& m) const;
    bool completes_transition(int i, const Quantised& q) const;
    // 1 for the pixels of the regions (any window, the screen) that hold at least `limit`
    // transitions in the trailing second, else 0.
    void regions_at(int limit, std::span<uint8_t> out) const;

    static constexpr int POSITIONS_X = FLASH_WIDTH - FLASH_WINDOW_W + 1;
    static constexpr int POSITIONS_Y = FLASH_HEIGHT - FLASH_WINDOW_H + 1;
    static constexpr int POSITIONS = POSITIONS_X * POSITIONS_Y;

    // A colour as the pixels' tracking keeps it: luminance and u'v' in 1/65535, (R-G-B)*320 in
    // 1/200 (thresholds are met within one unit).
    struct Quantised {
        uint16_t luminance = 0, red = 0, u = 0, v = 0, red_distance = 0;
        uint8_t saturated_red = 0;
    };
    static Quantised quantise(const ColourMeasure& m);

  private:
    static constexpr int RING = 24; // transitions kept per region (12 flashes)
    struct Region {
        int8_t direction = 0; // of its last transition
        uint8_t next = 0;
        std::array<int32_t, RING> ticks;
        Region() { ticks.fill(INT32_MIN / 2); }
        void add(int32_t tick);
        int count(int32_t now, int period) const;
        // At least n (1..RING) transitions in the period.
        bool holds(int n, int32_t now, int period) const {
            return now - ticks[(next + RING - n) % RING] < period;
        }
    };
    // What a pixel remembers since its last transition of each rule: the extremes (u'v': the
    // phase's anchor, the reddest red or the colour farthest from red) and the direction of
    // that transition (u'v': the phase, 1 in red, -1 out of it, 0 not yet seen).
    struct Pixel {
        uint16_t lum_lo = UINT16_MAX, lum_hi = 0, red_lo = UINT16_MAX, red_hi = 0;
        uint16_t anchor_u = 0, anchor_v = 0, anchor_d = 0;
        int8_t lum_dir = 0, red_dir = 0, phase = 0;
        uint8_t red_hi_saturated = 0;
    };
    // The transitions it completes with colour `q` (+1 rising, -1 falling, 0 none) per rule.
    static std::array<int, FLASH_RULES> pixel_step(Pixel& p, const Quantised& q);
    Pixel pixel(int i) const;
    // The same per-pixel state, a lane per pixel, so a row's steps run as vectors. A pixel that
    // shows its colour again stays as it is (every rule's step is idempotent), so a row with
    // any change is stepped whole.
    struct Lanes {
        std::vector<uint16_t> lum_lo, lum_hi, red_lo, red_hi, anchor_u, anchor_v, anchor_d;
        std::vector<int8_t> lum_dir, red_dir, phase;
        std::vector<uint8_t> red_hi_saturated;
        Lanes();
    };
    // A row's colours, a lane per pixel.
    struct RowColours {
        std::array<uint16_t, FLASH_WIDTH> luminance, red, u, v, red_distance;
        std::array<uint8_t, FLASH_WIDTH> saturated_red;
    };

    void begin_tick();
    template <typename RowChanged, typename Colour>
    void update_pixels(RowChanged row_changed, Colour colour);
    void step_row(int y, const RowColours& c);
    void update_regions();
    // A region's transition, if `direction` is one: its count in the period, else 0.
    int region_step(int direction, Region& region) const;
    void note(FlashRule rule, int transitions, bool window);
    int period_; // ticks in a one-second period
    int64_t tick_ = -1;
    std::array<uint8_t, 768> palette_{};
    std::array<Quantised, 256> lut_{};
    bool have_palette_ = false;
    bool indexed_ = false;                        // the last tick came as indices
    std::vector<uint8_t> last_indices_, changed_; // per pixel: its colour may have changed
    std::vector<Quantised> measured_;             // per pixel, for step_measured
    struct CachedColour {
        uint32_t key = 0; // 0x1RRGGBB once filled
        Quantised q;
    };
    std::array<CachedColour, 4096> colour_cache_{};

    Lanes lanes_;
    RowColours row_;
    // Per rule: each pixel's last transition: its direction (+1, -1) and tick.
    std::array<std::vector<int8_t>, FLASH_RULES> dir_;
    std::array<std::vector<int32_t>, FLASH_RULES> last_;
    // Per rule and row: the tick of its pixels' last transition.
    std::array<std::array<int32_t, FLASH_HEIGHT>, FLASH_RULES> row_last_;
    // Per rule and direction (0 rising, 1 falling): pixel transitions per tick, recent ticks.
    std::array<std::array<std::array<int, FLASH_TOGETHER_TICKS>, 2>, FLASH_RULES> recent_{};

    std::array<std::vector<Region>, FLASH_RULES> windows_;
    std::array<Region, FLASH_RULES> screen_;
    std::vector<uint64_t> sums_; // summed-area table, (W+1)x(H+1)
    std::array<uint64_t, FLASH_WIDTH> row_counts_{};
    FlashCounts peaks_, run_peaks_;
    int32_t last_region_transition_ = INT32_MIN / 2;
};

} // namespace platform
