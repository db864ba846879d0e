// Flash measurement: per-pixel transitions, summed-area tables over them, regions' counts.
#include "platform/display/flash_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace platform {
namespace {

// Thresholds in the quantised units (luminance and u'v' in 1/65535, (R-G-B)*320 in 1/200).
constexpr int LUM_CHANGE = 6554;                              // "0.1 or more"
constexpr int LUM_DARK = 52428;                               // the darker state below 0.8
constexpr int RED_CHANGE = 4000;                              // more than 20
// Distances are compared squared, which saves the root. It takes 64 bits, since the square of a
// 16-bit difference can already exceed an int.
constexpr int64_t UV_CHANGE_SQUARED = int64_t{13107} * 13107; // more than 0.2
// Dropping the quarter pixel changes nothing: counts are whole, so "more than 1792" and "more than
// 1792.25" both start at 1793.
constexpr int WINDOW_THRESHOLD = FLASH_WINDOW_AREA / 4;       // "more than" 1,792.25 pixels
constexpr int SCREEN_THRESHOLD = FLASH_PIXELS / 4;
constexpr float WHITE_U = 0.19784f, WHITE_V = 0.46834f; // D65
constexpr float RED_U = 0.45070f, RED_V = 0.52289f;     // the sRGB red primary

double linear(uint8_t c) {
    double s = c / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// Filled on the first call and shared from then on, so the power function runs 256 times in total
// and not three times per colour.
const std::array<double, 256>& linear_table() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = linear(static_cast<uint8_t>(i));
        return t;
    }();
    return table;
}

// Each returns +1 for a completed rising transition, -1 for a falling one, 0 for none, and
// moves the pixel's extremes on.
// Branch-free but for the rare transition.
inline int luminance_step(int x, uint16_t& lo, uint16_t& hi, int8_t& dir) {
    // The sample joins the extremes before the tests, so neither difference is negative. On a
    // fresh pixel (lo 65535, hi 0) both extremes become the sample itself, and nothing completes.
    int l = std::min<int>(lo, x), h = std::max<int>(hi, x);
    lo = static_cast<uint16_t>(l);
    hi = static_cast<uint16_t>(h);
    // The dir test makes transitions alternate: after a rise, further brightening just lifts hi.
    // From lo 10000 a rise completes at 16554; if the pixel then climbs to 30000, a fall completes
    // at 23446 or below. The darker state is l for a rise and x for a fall.
    bool up = (dir != 1) & (x - l >= LUM_CHANGE) & (l < LUM_DARK);
    bool down = (dir != -1) & (h - x >= LUM_CHANGE) & (x < LUM_DARK);
    if (!(up | down)) return 0;
    if (up && down) (x - l >= h - x ? down : up) = false; // a first move, far both ways
    dir = up ? 1 : -1;
    // Both extremes restart at the sample, so the next transition is measured from here and not
    // from the swing just counted.
    lo = hi = static_cast<uint16_t>(x);
    return dir;
}

inline int red_step(int x, bool saturated, uint16_t& lo, uint16_t& hi, uint8_t& hi_saturated,
                    int8_t& dir) {
    if (x == 0 && !saturated && !hi_saturated) { // no red in it, none to fall from
        lo = 0;
        return 0;
    }
    int l = std::min<int>(lo, x), h = std::max<int>(hi, x);
    // Must read hi before it is updated below. The flag belongs to the colour that set the
    // maximum, and an equal value later leaves it as it was.
    hi_saturated = x > hi ? saturated : hi_saturated;
    lo = static_cast<uint16_t>(l);
    hi = static_cast<uint16_t>(h);
    // The redder end has to be saturated: for a rise that is the new colour, for a fall the one
    // remembered at the maximum.
    bool up = (dir != 1) & (x - l > RED_CHANGE) & saturated;
    bool down = (dir != -1) & (h - x > RED_CHANGE) & (hi_saturated != 0);
    if (!(up | down)) return 0;
    if (up && down) (x - l >= h - x ? down : up) = false;
    dir = up ? 1 : -1;
    lo = hi = static_cast<uint16_t>(x);
    hi_saturated = saturated;
    return dir;
}

// The phase's anchor follows the extreme while the colour stays on its side (the reddest red,
// the colour farthest from red); crossing to the other side far enough is a transition.
inline int uv_step(int u, int v, int d, bool red, uint16_t& au, uint16_t& av, uint16_t& ad,
                   int8_t& phase) {
    if (!red && phase == -1) { // still out of red: the anchor follows the farthest colour
        if (d > ad) {
            au = static_cast<uint16_t>(u);
            av = static_cast<uint16_t>(v);
            ad = static_cast<uint16_t>(d);
        }
        return 0;
    }
    bool in_red = phase == 1;
    bool same = (red == in_red) & (phase != 0);
    // A pixel's first colour is taken whatever it is. After that the anchor moves towards red
    // while in red (smaller d) and away from it while out (larger d).
    bool follow = (phase == 0) | (same & (in_red ? d < ad : d > ad));
    int du = u - au, dv = v - av;
    // A crossing that is too short changes neither anchor nor phase, so the next colour is
    // measured against the same anchor and may still complete the transition.
    bool event = !same & (phase != 0) & (int64_t{du} * du + int64_t{dv} * dv > UV_CHANGE_SQUARED);
    bool take = follow | event;
    au = take ? static_cast<uint16_t>(u) : au;
    av = take ? static_cast<uint16_t>(v) : av;
    ad = take ? static_cast<uint16_t>(d) : ad;
    int8_t before = phase;
    // The first colour just picks a side, with no event. Later events flip the side: leaving red
    // returns -1, entering it +1.
    phase = phase == 0 ? (red ? 1 : -1) : event ? static_cast<int8_t>(-phase) : phase;
    return event ? -before : 0;
}

// A row's steps as lanes (luminance_step, red_step and uv_step, but for the u'v' distance).
void luminance_lanes(const uint16_t* __restrict in, uint16_t* __restrict lo,
                     uint16_t* __restrict hi, int8_t* __restrict dir, int8_t* __restrict event) {
    // Masks stand in for branches so that the loop can be vectorised; __restrict promises that the
    // arrays do not overlap. The results must match luminance_step, which completes_transition
    // uses through pixel_step.
    for (int k = 0; k < FLASH_WIDTH; ++k) {
        int x = in[k], d = dir[k];
        int l = std::min<int>(lo[k], x), h = std::max<int>(hi[k], x);
        bool up = (d != 1) & (x - l >= LUM_CHANGE) & (l < LUM_DARK);
        bool down = (d != -1) & (h - x >= LUM_CHANGE) & (x < LUM_DARK);
        // Settles a move that is far both ways as luminance_step does: the larger one wins, and a
        // tie is a rise.
        int rise = up & ((down == 0) | (x - l >= h - x));
        int fall = down & (rise == 0);
        int e = rise - fall, take = -(rise | fall); // all ones when a transition completes
        lo[k] = static_cast<uint16_t>((x & take) | (l & ~take));
        hi[k] = static_cast<uint16_t>((x & take) | (h & ~take));
        dir[k] = static_cast<int8_t>((e & take) | (d & ~take));
        event[k] = static_cast<int8_t>(e);
    }
}

void red_lanes(const uint16_t* __restrict in, const uint8_t* __restrict sat,
               uint16_t* __restrict lo, uint16_t* __restrict hi, uint8_t* __restrict hs,
               int8_t* __restrict dir, int8_t* __restrict event) {
    for (int k = 0; k < FLASH_WIDTH; ++k) {
        int x = in[k], d = dir[k], s = sat[k];
        int l = std::min<int>(lo[k], x), h = std::max<int>(hi[k], x);
        // Compared with the old maximum, before hi[k] is written below; all ones when this sample
        // becomes the new maximum and its saturation must replace the stored flag.
        int above = -(x > hi[k]);
        int h_sat = (s & above) | (hs[k] & ~above);
        bool up = (d != 1) & (x - l > RED_CHANGE) & (s != 0);
        bool down = (d != -1) & (h - x > RED_CHANGE) & (h_sat != 0);
        int rise = up & ((down == 0) | (x - l >= h - x));
        int fall = down & (rise == 0);
        int e = rise - fall, take = -(rise | fall);
        lo[k] = static_cast<uint16_t>((x & take) | (l & ~take));
        hi[k] = static_cast<uint16_t>((x & take) | (h & ~take));
        hs[k] = static_cast<uint8_t>((s & take) | (h_sat & ~take));
        dir[k] = static_cast<int8_t>((e & take) | (d & ~take));
        event[k] = static_cast<int8_t>(e);
    }
}

void uv_lanes(const uint16_t* __restrict in_u, const uint16_t* __restrict in_v,
              const uint16_t* __restrict in_d, const uint8_t* __restrict sat,
              uint16_t* __restrict au, uint16_t* __restrict av, uint16_t* __restrict ad,
              int8_t* __restrict phase, uint8_t* __restrict cross) {
    // Handles what needs no distance: a first colour, and anchors that follow on their own side. A
    // crossing is just flagged, with anchor and phase untouched, and step_row then decides whether
    // it was far enough.
    for (int k = 0; k < FLASH_WIDTH; ++k) {
        int p = phase[k], d = in_d[k], a = ad[k];
        int red = sat[k] != 0, in_red = p == 1, seen = p != 0, out = p != 1;
        int same = (red == in_red) & seen;
        int further = (in_red & (d < a)) | (out & (d > a));
        int follow = -((p == 0) | (same & further));
        au[k] = static_cast<uint16_t>((in_u[k] & follow) | (au[k] & ~follow));
        av[k] = static_cast<uint16_t>((in_v[k] & follow) | (av[k] & ~follow));
        ad[k] = static_cast<uint16_t>((d & follow) | (a & ~follow));
        int first = -(p == 0);
        // 2 * red - 1 is 1 for red and -1 otherwise; it is stored on first sight, and a later
        // phase passes through unchanged.
        phase[k] = static_cast<int8_t>(((2 * red - 1) & first) | (p & ~first));
        cross[k] = static_cast<uint8_t>((same == 0) & seen);
    }
}

// A row's pixels as four 16-bit counts: rising this tick, falling this tick, rising and
// falling within the last FLASH_TOGETHER_TICKS.
void pixel_counts(const int32_t* __restrict last, const int8_t* __restrict dir, int32_t now,
                  uint64_t* __restrict out) {
    for (int x = 0; x < FLASH_WIDTH; ++x) {
        int32_t age = now - last[x];
        // All ones if the pixel's latest transition was a rise, else 0. A pixel without a
        // transition lands in the falling lanes but adds nothing there, since its age is too
        // great.
        uint64_t up = uint64_t{0} - (dir[x] > 0);
        uint64_t recent = age < FLASH_TOGETHER_TICKS, current = age == 0;
        // From the lowest bits up, the lanes are rising now, falling now, rising recently and
        // falling recently. A pixel that rose this tick adds 1 to the first and to the third.
        out[x] =
            (recent << 32 & up) | (recent << 48 & ~up) | (current & up) | (current << 16 & ~up);
    }
}

} // namespace

ColourMeasure measure_colour(uint8_t r8, uint8_t g8, uint8_t b8) {
    const auto& lin = linear_table();
    double r = lin[r8], g = lin[g8], b = lin[b8];
    ColourMeasure m;
    m.luminance = static_cast<float>(0.2126 * r + 0.7152 * g + 0.0722 * b);
    // Other colours clamp to 0. Full red gives 320, which quantise turns into 64000, still inside
    // 16 bits.
    m.red = static_cast<float>(std::max(0.0, r - g - b) * 320.0);
    double sum = r + g + b;
    // Without the sum test black would pass as saturated red, because 0 >= 0.8 * 0 holds.
    m.saturated_red = sum > 0 && r >= 0.8 * sum;
    double x = 0.4124 * r + 0.3576 * g + 0.1805 * b;
    double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    double z = 0.0193 * r + 0.1192 * g + 0.9505 * b;
    double d = x + 15 * y + 3 * z;
    // Black has no chromaticity, and the division would be 0 / 0. It takes the white point, so a
    // grey fading to black does not count as a colour change.
    if (d > 0) {
        m.u = static_cast<float>(4 * x / d);
        m.v = static_cast<float>(9 * y / d);
    } else {
        m.u = WHITE_U;
        m.v = WHITE_V;
    }
    m.red_distance = std::hypot(m.u - RED_U, m.v - RED_V);
    return m;
}

// The limit itself still passes; one transition more, in a window or on the whole screen, under
// any one rule, fails.
bool FlashCounts::fails() const {
    for (int r = 0; r < FLASH_RULES; ++r)
        if (window[r] > FLASH_MAX_TRANSITIONS || screen[r] > FLASH_MAX_TRANSITIONS) return true;
    return false;
}

// The index wraps at RING, so a new tick overwrites the oldest one and a count is bounded by the
// ring's size.
void FlashAnalyser::Region::add(int32_t tick) {
    ticks[next] = tick;
    next = static_cast<uint8_t>((next + 1) % RING);
}

int FlashAnalyser::Region::count(int32_t now, int period) const {
    int n = 0;
    // A transition exactly one period old has dropped out; one made at this very tick counts.
    for (int32_t t : ticks) n += now - t < period;
    return n;
}

FlashAnalyser::Quantised FlashAnalyser::quantise(const ColourMeasure& m) {
    // Rounds to the nearest unit and clamps to 16 bits, since converting an out-of-range float to
    // uint16_t is undefined.
    auto unit = [](float x, float scale) {
        float v = x * scale + 0.5f;
        return static_cast<uint16_t>(v <= 0 ? 0 : v >= 65535 ? 65535 : v);
    };
    Quantised q;
    q.luminance = unit(m.luminance, 65535);
    q.red = unit(m.red, 200);
    q.u = unit(m.u, 65535);
    q.v = unit(m.v, 65535);
    q.red_distance = unit(m.red_distance, 65535);
    q.saturated_red = m.saturated_red;
    return q;
}

// The one-pixel form of step_row: it advances p under the three rules and returns their events,
// indexed by rule. Both forms must agree, or completes_transition would predict something other
// than what a step records.
inline std::array<int, FLASH_RULES> FlashAnalyser::pixel_step(Pixel& p, const Quantised& q) {
    std::array<int, FLASH_RULES> e{};
    e[FLASH_GENERAL] = luminance_step(q.luminance, p.lum_lo, p.lum_hi, p.lum_dir);
    e[FLASH_RED_RGB] =
        red_step(q.red, q.saturated_red, p.red_lo, p.red_hi, p.red_hi_saturated, p.red_dir);
    e[FLASH_RED_UV] = uv_step(q.u, q.v, q.red_distance, q.saturated_red, p.anchor_u, p.anchor_v,
                              p.anchor_d, p.phase);
    return e;
}

// Low marks start at the maximum and high marks at 0, so a pixel's first colour sets both. Phase 0
// means no colour seen yet.
FlashAnalyser::Lanes::Lanes()
    : lum_lo(FLASH_PIXELS, UINT16_MAX), lum_hi(FLASH_PIXELS, 0), red_lo(FLASH_PIXELS, UINT16_MAX),
      red_hi(FLASH_PIXELS, 0), anchor_u(FLASH_PIXELS, 0), anchor_v(FLASH_PIXELS, 0),
      anchor_d(FLASH_PIXELS, 0), lum_dir(FLASH_PIXELS, 0), red_dir(FLASH_PIXELS, 0),
      phase(FLASH_PIXELS, 0), red_hi_saturated(FLASH_PIXELS, 0) {}

FlashAnalyser::Pixel FlashAnalyser::pixel(int i) const {
    Pixel p;
    p.lum_lo = lanes_.lum_lo[i];
    p.lum_hi = lanes_.lum_hi[i];
    p.red_lo = lanes_.red_lo[i];
    p.red_hi = lanes_.red_hi[i];
    p.anchor_u = lanes_.anchor_u[i];
    p.anchor_v = lanes_.anchor_v[i];
    p.anchor_d = lanes_.anchor_d[i];
    p.lum_dir = lanes_.lum_dir[i];
    p.red_dir = lanes_.red_dir[i];
    p.phase = lanes_.phase[i];
    p.red_hi_saturated = lanes_.red_hi_saturated[i];
    return p;
}

// At 70.5 ticks a second the period is 71: ticks up to 70 apart count, which is just under a
// second. Each pixel starts marked as changed, so a first measured step covers the whole picture.
FlashAnalyser::FlashAnalyser(double ticks_per_second)
    // A one-second period holds the ticks less than a second apart.
    : period_(std::max(1, static_cast<int>(std::ceil(ticks_per_second)))),
      last_indices_(FLASH_PIXELS), changed_(FLASH_PIXELS, 1), measured_(FLASH_PIXELS) {
    for (auto& d : dir_) d.assign(FLASH_PIXELS, 0);
    // Far enough back to be older than any period, yet only half of the range, so that now minus
    // this value does not overflow.
    for (auto& l : last_) l.assign(FLASH_PIXELS, INT32_MIN / 2);
    for (auto& r : row_last_) r.fill(INT32_MIN / 2);
    for (auto& w : windows_) w.resize(POSITIONS);
    // One extra row and column of zeros lets a window at the top or left edge use the same
    // four-corner sum as the others.
    sums_.assign((FLASH_WIDTH + 1) * (FLASH_HEIGHT + 1), 0);
}

void FlashAnalyser::step_indexed(std::span<const uint8_t> indices,
                                 std::span<const uint8_t, 768> rgb8) {
    // The same index under a new palette is another colour, so a palette change makes every row
    // count as changed and rebuilds the table of 256 measured colours.
    bool palette_changed = !have_palette_ || std::memcmp(palette_.data(), rgb8.data(), 768) != 0;
    if (palette_changed) {
        std::memcpy(palette_.data(), rgb8.data(), 768);
        for (int i = 0; i < 256; ++i)
            lut_[i] = quantise(measure_colour(rgb8[i * 3], rgb8[i * 3 + 1], rgb8[i * 3 + 2]));
        have_palette_ = true;
    }
    // A pixel that shows what it showed cannot complete a transition: it is left alone.
    bool all = palette_changed || !indexed_;
    // Set after the line above has read it. Following a measured step, last_indices_ does not
    // describe what the pixels last saw, so rows cannot be skipped by comparing with it.
    indexed_ = true;
    begin_tick();
    const uint8_t* before = last_indices_.data();
    update_pixels(
        [&](int y) {
            return all || std::memcmp(before + y * FLASH_WIDTH, indices.data() + y * FLASH_WIDTH,
                                      FLASH_WIDTH) != 0;
        },
        [&](int i) -> const Quantised& { return lut_[indices[i]]; });
    // Copied after the update, whose row test compares the new indices with the old ones.
    std::memcpy(last_indices_.data(), indices.data(), FLASH_PIXELS);
    update_regions();
}

void FlashAnalyser::step_rgb(std::span<const uint8_t> rgb) {
    // Colours measured once, kept in a small cache by colour.
    for (int i = 0; i < FLASH_PIXELS; ++i) {
        uint32_t c = uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
        // The product wraps at 32 bits and its top 12 bits pick a slot from 0 to 4095. Two colours
        // may share a slot; the key test below then measures the newcomer and replaces the entry.
        CachedColour& e = colour_cache_[(c * 2654435761u) >> 20];
        // Bit 24 is set in every stored key, so black is 0x1000000 and cannot match a slot whose
        // key is 0.
        if (e.key != (c | 0x1000000u)) {
            e.key = c | 0x1000000u;
            e.q = quantise(measure_colour(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]));
        }
        measured_[i] = e.q;
    }
    std::fill(changed_.begin(), changed_.end(), 1);
    step_measured();
}

void FlashAnalyser::set_measure(int i, const ColourMeasure& m) {
    set_measure(i, quantise(m));
}

// Stores the colour for the next step_measured; nothing is counted yet. Set twice before that
// step, a pixel keeps the later colour.
void FlashAnalyser::set_measure(int i, const Quantised& q) {
    measured_[i] = q;
    changed_[i] = 1;
}

void FlashAnalyser::step_measured() {
    // After an indexed step the pixels' state comes from other colours than measured_, so the
    // change flags prove nothing and every row is stepped.
    if (indexed_) std::fill(changed_.begin(), changed_.end(), 1);
    indexed_ = false;
    begin_tick();
    update_pixels(
        [&](int y) {
            const uint8_t* c = changed_.data() + y * FLASH_WIDTH;
            uint8_t any = 0;
            for (int x = 0; x < FLASH_WIDTH; ++x) any |= c[x];
            return any != 0;
        },
        [&](int i) -> const Quantised& { return measured_[i]; });
    std::fill(changed_.begin(), changed_.end(), 0);
    update_regions();
}

// Time passes even when the picture stands still: older transitions leave the recent span, which
// can tip a region's net count, so the regions are evaluated again without touching pixels.
void FlashAnalyser::step_unchanged() {
    if (tick_ < 0) return; // nothing shown yet: nothing to repeat
    begin_tick();
    update_regions();
}

// Has to run before the pixels are stepped, because they stamp their transitions with tick_.
// recent_ is a ring of counts per tick; clearing this tick's slot drops those from
// FLASH_TOGETHER_TICKS ago.
void FlashAnalyser::begin_tick() {
    ++tick_;
    for (auto& rule : recent_)
        for (auto& dir : rule) dir[tick_ % FLASH_TOGETHER_TICKS] = 0;
}

template <typename RowChanged, typename Colour>
void FlashAnalyser::update_pixels(RowChanged row_changed, Colour colour) {
    for (int y = 0; y < FLASH_HEIGHT; ++y) {
        if (!row_changed(y)) continue;
        // Splits the colours into one array per component, the layout the lane loops read.
        for (int x = 0; x < FLASH_WIDTH; ++x) {
            const Quantised& q = colour(y * FLASH_WIDTH + x);
            row_.luminance[x] = q.luminance;
            row_.red[x] = q.red;
            row_.u[x] = q.u;
            row_.v[x] = q.v;
            row_.red_distance[x] = q.red_distance;
            row_.saturated_red[x] = q.saturated_red;
        }
        step_row(y, row_);
    }
}

// The steps of luminance_step, red_step and uv_step, branch-free over a row (their early outs
// come out the same on the general path), but for the u'v' distance: only a pixel that crosses
// into or out of red needs it, and those are few.
void FlashAnalyser::step_row(int y, const RowColours& c) {
    const int base = y * FLASH_WIDTH;
    std::array<int8_t, FLASH_WIDTH> lum_event, red_event;
    std::array<uint8_t, FLASH_WIDTH> crossing;
    luminance_lanes(c.luminance.data(), lanes_.lum_lo.data() + base, lanes_.lum_hi.data() + base,
                    lanes_.lum_dir.data() + base, lum_event.data());
    // A row without red, none to fall from either: red_step's early out for every pixel.
    uint16_t reds = 0;
    uint8_t saturated = 0;
    // The stored flags matter as well as the new colours: a row that has just lost its red must
    // still take the full path to record the fall.
    const uint8_t* hs = lanes_.red_hi_saturated.data() + base;
    for (int k = 0; k < FLASH_WIDTH; ++k) {
        reds |= c.red[k];
        saturated |= c.saturated_red[k] | hs[k];
    }
    if (reds | saturated) {
        red_lanes(c.red.data(), c.saturated_red.data(), lanes_.red_lo.data() + base,
                  lanes_.red_hi.data() + base, lanes_.red_hi_saturated.data() + base,
                  lanes_.red_dir.data() + base, red_event.data());
    } else {
        std::fill_n(lanes_.red_lo.data() + base, FLASH_WIDTH, uint16_t{0});
        red_event.fill(0);
    }
    // A row out of red, every pixel's phase out of it: only the anchors follow.
    uint8_t red_in = 0;
    // Phase -1 is 0xFF as a byte, so the AND stays 0xFF only if the whole row is out of red. A
    // phase of 0 breaks it, which sends a first picture through uv_lanes to set the phases.
    uint8_t all_out = 0xFF;
    const int8_t* phase = lanes_.phase.data() + base;
    for (int k = 0; k < FLASH_WIDTH; ++k) {
        red_in |= c.saturated_red[k];
        all_out &= static_cast<uint8_t>(phase[k]);
    }
    if (red_in == 0 && all_out == 0xFF) {
        uint16_t* au = lanes_.anchor_u.data() + base;
        uint16_t* av = lanes_.anchor_v.data() + base;
        uint16_t* ad = lanes_.anchor_d.data() + base;
        for (int k = 0; k < FLASH_WIDTH; ++k) {
            int follow = -(c.red_distance[k] > ad[k]);
            au[k] = static_cast<uint16_t>((c.u[k] & follow) | (au[k] & ~follow));
            av[k] = static_cast<uint16_t>((c.v[k] & follow) | (av[k] & ~follow));
            ad[k] = static_cast<uint16_t>((c.red_distance[k] & follow) | (ad[k] & ~follow));
        }
        crossing.fill(0);
    } else {
        uv_lanes(c.u.data(), c.v.data(), c.red_distance.data(), c.saturated_red.data(),
                 lanes_.anchor_u.data() + base, lanes_.anchor_v.data() + base,
                 lanes_.anchor_d.data() + base, lanes_.phase.data() + base, crossing.data());
    }
    uint8_t any_cross = 0;
    int8_t any_lum = 0, any_red = 0;
    for (int k = 0; k < FLASH_WIDTH; ++k) {
        any_cross |= crossing[k];
        any_lum |= lum_event[k];
        any_red |= red_event[k];
    }
    const int32_t now = static_cast<int32_t>(tick_);
    const int slot = static_cast<int>(tick_ % FLASH_TOGETHER_TICKS);
    // Keeps just the latest transition per pixel and rule. row_last_ lets update_regions skip
    // rows, and recent_ gives it a cheap bound on how much can have happened.
    auto record = [&](int rule, int i, int e) {
        dir_[rule][i] = static_cast<int8_t>(e);
        last_[rule][i] = now;
        row_last_[rule][y] = now;
        ++recent_[rule][e > 0 ? 0 : 1][slot];
    };
    // Events are sparse: eight lanes at a time.
    auto record_all = [&](int rule, const std::array<int8_t, FLASH_WIDTH>& events) {
        // Reads eight events as one word, so FLASH_WIDTH has to be a multiple of 8 or the last
        // read would run past the row.
        for (int k = 0; k < FLASH_WIDTH; k += 8) {
            uint64_t word;
            std::memcpy(&word, events.data() + k, 8);
            if (word == 0) continue;
            for (int j = k; j < k + 8; ++j)
                if (events[j]) record(rule, base + j, events[j]);
        }
    };
    if (any_lum) record_all(FLASH_GENERAL, lum_event);
    if (any_red) record_all(FLASH_RED_RGB, red_event);
    if (any_cross)
        for (int k = 0; k < FLASH_WIDTH; ++k) {
            if (!crossing[k]) continue;
            // Not followed: the anchor and phase are still the ones before this step.
            const int i = base + k;
            int du = c.u[k] - lanes_.anchor_u[i], dv = c.v[k] - lanes_.anchor_v[i];
            // Too close to the anchor: anchor and phase stay as they are, and the pixel is flagged
            // again next time if it is still across.
            if (int64_t{du} * du + int64_t{dv} * dv <= UV_CHANGE_SQUARED) continue;
            int before = lanes_.phase[i];
            lanes_.anchor_u[i] = c.u[k];
            lanes_.anchor_v[i] = c.v[k];
            lanes_.anchor_d[i] = c.red_distance[k];
            lanes_.phase[i] = static_cast<int8_t>(-before);
            record(FLASH_RED_UV, i, -before);
        }
}

void FlashAnalyser::update_regions() {
    const int32_t now = static_cast<int32_t>(tick_);
    constexpr int stride = FLASH_WIDTH + 1;
    for (int rule = 0; rule < FLASH_RULES; ++rule) {
        // Transitions counted bound the areas: at most a window's quarter, nothing can happen.
        int total = 0;
        for (const auto& d : recent_[rule])
            for (int n : d) total += n;
        // Each pixel in a recent count made at least one recent transition, so the total is no
        // smaller than any region's count. At or below the threshold no region can turn, and their
        // directions stay as they are.
        if (total <= WINDOW_THRESHOLD) continue;
        // One summed-area table of four 16-bit counts (a count of the whole screen fits): this
        // tick's rising and falling pixels, then the recent rising and falling ones. The table
        // wraps modulo 2^64, and a window's sums come out exact.
        // Only the rows with a recent transition count: the table is built over the band from
        // the first to the last of them. Above the band it is zero, below it repeats the band's
        // last row, and a window outside the band holds nothing.
        const int32_t* row_last = row_last_[rule].data();
        int first = FLASH_HEIGHT, end = 0;
        for (int y = 0; y < FLASH_HEIGHT; ++y)
            if (now - row_last[y] < FLASH_TOGETHER_TICKS) {
                first = std::min(first, y);
                end = y + 1;
            }
        if (first >= end) continue;
        const int32_t* last = last_[rule].data();
        const int8_t* dir = dir_[rule].data();
        uint64_t* s = sums_.data();
        // The row above the band must be zero, as the sums build on it and the table still holds
        // values from an earlier rule or tick.
        std::fill(s + first * stride, s + (first + 1) * stride, 0);
        for (int y = first; y < end; ++y) {
            if (now - row_last[y] >= FLASH_TOGETHER_TICKS) { // nothing counts in it
                // A row without recent transitions adds nothing, so its cumulative sums equal
                // those of the row above.
                std::memcpy(s + (y + 1) * stride, s + y * stride, stride * sizeof(uint64_t));
                continue;
            }
            uint64_t row = 0;
            const int32_t* l = last + y * FLASH_WIDTH;
            const int8_t* d = dir + y * FLASH_WIDTH;
            uint64_t* out = s + (y + 1) * stride + 1;
            const uint64_t* above = s + y * stride + 1;
            uint64_t* counts = row_counts_.data();
            pixel_counts(l, d, now, counts);
            for (int x = 0; x < FLASH_WIDTH; ++x) {
                row += counts[x];
                out[x] = above[x] + row;
            }
        }
        // Row r of the whole table (r = 0..FLASH_HEIGHT).
        auto table_row = [&](int r) -> const uint64_t* {
            return s + std::clamp(r, first, end) * stride;
        };
        auto direction = [](uint64_t packed, int threshold) {
            int up = static_cast<int>(packed & 0xFFFF),
                down = static_cast<int>(packed >> 16 & 0xFFFF);
            // Recent rises minus recent falls. With a threshold of 1792, 1000 pixels rising in
            // each of two nearby ticks give a net of 2000 and turn the region, while 1000 rising
            // and 1000 falling cancel out.
            int net = static_cast<int>(packed >> 32 & 0xFFFF) - static_cast<int>(packed >> 48);
            bool r = up > threshold || net > threshold;
            bool f = down > threshold || net < -threshold;
            // Both can hold, for instance when many pixels rise now after still more fell
            // recently. The balance of this tick plus the recent net decides, and a tie is a rise.
            if (r && f) return up - down + net >= 0 ? 1 : -1;
            return r ? 1 : f ? -1 : 0;
        };
        Region* windows = windows_[rule].data();
        int most = 0;
        // direction needs some lane above the threshold, as a net count cannot exceed the larger
        // of its two parts. If a full-width strip has none, no window within it can turn.
        auto quiet = [](uint64_t packed) {
            for (int lane = 0; lane < 64; lane += 16)
                if ((packed >> lane & 0xFFFF) > WINDOW_THRESHOLD) return false;
            return true;
        };
        // Windows that reach into the band: rows y..y+H-1 meet first..end-1.
        const int y_from = std::max(0, first - FLASH_WINDOW_H + 1);
        const int y_to = std::min(POSITIONS_Y, end);
        for (int y = y_from; y < y_to; ++y) {
            const uint64_t* top = table_row(y);
            const uint64_t* bottom = table_row(y + FLASH_WINDOW_H);
            // No window of these rows holds more than the rows across the whole width.
            if (quiet(bottom[FLASH_WIDTH] - top[FLASH_WIDTH])) continue;
            for (int x = 0; x < POSITIONS_X; ++x) {
                uint64_t w =
                    bottom[x + FLASH_WINDOW_W] - bottom[x] - top[x + FLASH_WINDOW_W] + top[x];
                if (int d = direction(w, WINDOW_THRESHOLD))
                    most = std::max(most, region_step(d, windows[y * POSITIONS_X + x]));
            }
        }
        note(static_cast<FlashRule>(rule), most, true);
        // The last entry of the last row sums the whole screen, which is judged like a window but
        // against its own threshold.
        if (int d = direction(table_row(FLASH_HEIGHT)[FLASH_WIDTH], SCREEN_THRESHOLD))
            note(static_cast<FlashRule>(rule), region_step(d, screen_[rule]), false);
    }
}

// Only a change of direction counts, so a region that goes on brightening adds one transition.
// Returns 0 when nothing new happened, otherwise the number within the last period, including this
// one.
int FlashAnalyser::region_step(int direction, Region& region) const {
    if (direction == region.direction) return 0;
    region.direction = static_cast<int8_t>(direction);
    int32_t now = static_cast<int32_t>(tick_);
    region.add(now);
    return region.count(now, period_);
}

// Keeps two maxima: peaks_, which take_peaks restarts, and run_peaks_, which it leaves alone. The
// tick stored here lets regions_at return early.
void FlashAnalyser::note(FlashRule rule, int transitions, bool window) {
    if (transitions == 0) return;
    last_region_transition_ = static_cast<int32_t>(tick_);
    int& peak = window ? peaks_.window[rule] : peaks_.screen[rule];
    int& run = window ? run_peaks_.window[rule] : run_peaks_.screen[rule];
    peak = std::max(peak, transitions);
    run = std::max(run, transitions);
}

// The new interval starts from the transitions still inside the last period, not from zero. A
// burst that straddles two calls is therefore counted whole in the second interval.
FlashCounts FlashAnalyser::take_peaks() {
    FlashCounts taken = peaks_;
    const int32_t now = static_cast<int32_t>(tick_);
    peaks_ = {};
    for (int r = 0; r < FLASH_RULES; ++r) {
        for (const Region& w : windows_[r])
            peaks_.window[r] = std::max(peaks_.window[r], w.count(now, period_));
        peaks_.screen[r] = screen_[r].count(now, period_);
    }
    return taken;
}

// x and y name a window's position, its top left corner, and so must stay below POSITIONS_X and
// POSITIONS_Y.
int FlashAnalyser::window_transitions(FlashRule rule, int x, int y) const {
    return windows_[rule][y * POSITIONS_X + x].count(static_cast<int32_t>(tick_), period_);
}

int FlashAnalyser::screen_transitions(FlashRule rule) const {
    return screen_[rule].count(static_cast<int32_t>(tick_), period_);
}

bool FlashAnalyser::completes_transition(int i, const ColourMeasure& m) const {
    return completes_transition(i, quantise(m));
}

bool FlashAnalyser::completes_transition(int i, const Quantised& q) const {
    // Works on a copy of the pixel's state, so a colour can be tried out without recording
    // anything.
    Pixel p = pixel(i);
    auto events = pixel_step(p, q);
    return events[0] || events[1] || events[2];
}

void FlashAnalyser::regions_at(int limit, std::span<uint8_t> out) const {
    const int32_t now = static_cast<int32_t>(tick_);
    std::fill(out.begin(), out.end(), 0);
    // If no region turned within the last period, every count has run out and none can reach a
    // limit of 1 or more. This saves scanning the windows in quiet stretches.
    if (limit < 1 || now - last_region_transition_ >= period_) return;
    // The whole screen holds every pixel, so one rule at the limit there marks them all and the
    // windows need no look.
    for (int r = 0; r < FLASH_RULES; ++r)
        if (screen_[r].holds(limit, now, period_)) {
            std::fill(out.begin(), out.end(), 1);
            return;
        }
    // Windows at the limit, as a summed-area table over their positions; a pixel is held when
    // any window that holds it is.
    constexpr int stride = POSITIONS_X + 1;
    std::vector<int32_t> s(stride * (POSITIONS_Y + 1));
    bool any = false;
    for (int y = 0; y < POSITIONS_Y; ++y) {
        int32_t row = 0;
        for (int x = 0; x < POSITIONS_X; ++x) {
            int p = y * POSITIONS_X + x;
            bool at = windows_[0][p].holds(limit, now, period_) ||
                      windows_[1][p].holds(limit, now, period_) ||
                      windows_[2][p].holds(limit, now, period_);
            row += at;
            any = any || at;
            s[(y + 1) * stride + x + 1] = s[y * stride + x + 1] + row;
        }
    }
    if (!any) return;
    for (int y = 0; y < FLASH_HEIGHT; ++y) {
        // The windows that hold row y start between y - FLASH_WINDOW_H + 1 and y, clipped to the
        // valid positions; y1 is one past the last. With a height of 3, row 5 would be held by
        // tops 3 to 5, giving y0 = 3 and y1 = 6.
        int y0 = std::max(0, y - FLASH_WINDOW_H + 1), y1 = std::min(y, POSITIONS_Y - 1) + 1;
        for (int x = 0; x < FLASH_WIDTH; ++x) {
            int x0 = std::max(0, x - FLASH_WINDOW_W + 1), x1 = std::min(x, POSITIONS_X - 1) + 1;
            // The number of windows at the limit that hold this pixel, from four table entries
            // whatever the window's size.
            int n = s[y1 * stride + x1] - s[y0 * stride + x1] - s[y1 * stride + x0] +
                    s[y0 * stride + x0];
            out[y * FLASH_WIDTH + x] = n > 0;
        }
    }
}

} // namespace platform
