// The recorder's scaler: palette lookups, area resampling, BT.709 colours for H.264.
#include "platform/recording/scaler.h"

#include "platform/machine/display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

namespace platform {
namespace {

// Turns pictures of palette indices or RGB into frames in one of three pixel layouts. FrameScaler
// settles the route when it is built: whole-number enlargements of bgr0 and pal8 copy pixels as
// blocks, and other cases go through AreaResampler, which averages one 8-bit channel at a time.
// For indexed input the colour work is done on the 256 palette entries and the resampler looks the
// results up; for RGB input it is done on each pixel first. yuv420p uses two resamplers, one at
// full size for luma and one at half size for chroma. index_colours stands apart and turns a
// finished bgr0 frame into pal8.
Size half(Size s) {
    return {(s.width + 1) / 2, (s.height + 1) / 2};
}

// Runs before a resampler is built from the size, so each side lies in 1..65535 by the time taps
// divides by a common factor.
void check(Size s) {
    if (s.width <= 0 || s.height <= 0 || s.width > 65535 || s.height > 65535)
        throw std::invalid_argument("bad scaler size");
}

// BT.709 in studio range, from 8-bit RGB.
struct Yuv {
    uint8_t y, cb, cr;
};
// The luma weights add up to 1, so a grey has no colour difference and gets cb = cr = 128; black
// has y = 16 and white y = 235. The divisors 1.8556 and 1.5748 are 2 * (1 - 0.0722) and 2 * (1 -
// 0.2126), which bring each difference to half of full scale at most: pure blue gives cb = 128 +
// 112 = 240.
Yuv to_yuv(double r, double g, double b) {
    double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return {byte(16 + luma * 219 / 255), byte(128 + (b - luma) / 1.8556 * 224 / 255),
            byte(128 + (r - luma) / 1.5748 * 224 / 255)};
}

} // namespace

PaletteLut palette_lut(std::span<const uint8_t, 768> dac6) {
    PaletteLut lut{};
    for (int i = 0; i < 256; ++i) {
        // The mask keeps the low six bits of each DAC value, so the conversion gets 0..63.
        uint32_t r = dac_to_8bit(dac6[i * 3] & 63), g = dac_to_8bit(dac6[i * 3 + 1] & 63),
                 b = dac_to_8bit(dac6[i * 3 + 2] & 63);
        // Blue sits in the lowest byte, so on a little-endian machine an entry copied whole lands
        // in memory as B, G, R, 0, the order of bgr0.
        lut[i] = r << 16 | g << 8 | b;
    }
    return lut;
}

// 320x200 takes 256,000 bytes as bgr0 and 65,024 as pal8, whose last 1,024 are 256 palette entries
// of 4 bytes. The sides are widened before they are multiplied.
size_t frame_bytes(PixelLayout layout, Size s) {
    size_t full = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    if (layout == PixelLayout::bgr0) return full * 4;
    if (layout == PixelLayout::pal8) return full + 1024;
    // Chroma sides round up, so an odd edge still has its sample: 5x3 needs 15 + 2 * (3 * 2) = 27
    // bytes.
    Size h = half(s);
    return full + 2 * static_cast<size_t>(h.width) * static_cast<size_t>(h.height);
}

// Source pixels are `out` long and output pixels `source` long (divided by their common
// factor): output pixel i covers [i * source, (i + 1) * source).
AreaResampler::Taps AreaResampler::taps(int source, int out) {
    Taps t;
    // For 320 to 1440 the common factor is 160, so a source pixel is 9 units long and an output
    // pixel 2. Output pixel 4 covers [8, 10) and takes one unit each from source pixels 0 and 1.
    // Whole units keep the weights exact, and those of each output pixel add up to total.
    int64_t g = std::gcd(source, out);
    int64_t in_len = out / g, out_len = source / g;
    t.total = static_cast<uint32_t>(out_len);
    for (int64_t i = 0; i < out; ++i) {
        t.first.push_back(static_cast<int>(t.source.size()));
        int64_t from = i * out_len, to = from + out_len;
        for (int64_t s = from / in_len; s * in_len < to; ++s) {
            int64_t lo = std::max(from, s * in_len), hi = std::min(to, (s + 1) * in_len);
            t.source.push_back(static_cast<int>(s));
            t.weight.push_back(static_cast<uint32_t>(hi - lo));
        }
    }
    // One entry past the last pixel, so that first[i + 1] ends the taps of pixel i for the last
    // one too.
    t.first.push_back(static_cast<int>(t.source.size()));
    return t;
}

AreaResampler::AreaResampler(Size source, Size out)
    : source_(source), out_(out), across_(taps(source.width, out.width)),
      down_(taps(source.height, out.height)) {}

// Works in two passes, across each source row and then down the columns. `values` maps a source
// byte to the channel's value, and `step` is the distance in bytes between output pixels: 1 for a
// plane of its own, 4 for one channel of bgr0.
void AreaResampler::resample(std::span<const uint8_t> indices,
                             const std::array<uint8_t, 256>& values, uint8_t* out, int step) const {
    const int sw = source_.width, sh = source_.height, ow = out_.width, oh = out_.height;
    if (indices.size() < static_cast<size_t>(sw) * static_cast<size_t>(sh))
        throw std::invalid_argument("scaler source too small");
    // Old contents may remain after resize; each buffer is written before it is read, and acc is
    // zeroed for each blended row.
    scratch_.sums.resize(static_cast<size_t>(sh) * static_cast<size_t>(ow));
    scratch_.row_values.resize(static_cast<size_t>(sw));
    scratch_.acc.resize(static_cast<size_t>(ow));
    scratch_.line.resize(static_cast<size_t>(ow));
    // Plain pointers: writes through uint8_t pointers would otherwise reload every vector.
    uint32_t* const sums = scratch_.sums.data();
    uint8_t* const row_values = scratch_.row_values.data();
    uint32_t* const acc = scratch_.acc.data();
    uint8_t* const line = scratch_.line.data();
    const uint8_t* const value = values.data();
    const int* const first_tap = across_.first.data();
    const int* const tap_source = across_.source.data();
    const uint32_t* const tap_weight = across_.weight.data();

    // Each source row summed across once: weights add up to across_.total per output pixel.
    for (int s = 0; s < sh; ++s) {
        const uint8_t* src = indices.data() + static_cast<size_t>(s) * sw;
        for (int x = 0; x < sw; ++x) row_values[x] = value[src[x]];
        uint32_t* sum = sums + static_cast<size_t>(s) * ow;
        for (int x = 0; x < ow; ++x) {
            uint32_t a = 0;
            for (int t = first_tap[x]; t < first_tap[x + 1]; ++t)
                a += tap_weight[t] * row_values[tap_source[t]];
            sum[x] = a;
        }
    }
    // Both passes add without dividing, so rounding happens once, at the end. From 320x200 to
    // 1440x1080 the totals are 2 and 5, which makes inverse 1/10.
    const float inverse =
        static_cast<float>(1.0 / (static_cast<double>(across_.total) * down_.total));
    // A row taken from one source row skips the down weights, so only the across total is left to
    // divide out: 1/2 in the same example.
    const float single = inverse * static_cast<float>(down_.total);
    int finished_source = -1; // `line` holds this source row, when an output row lies in it
    for (int y = 0; y < oh; ++y) {
        uint8_t* dst = out + static_cast<size_t>(y) * ow * step;
        int first = down_.first[y];
        if (down_.count(y) == 1) {
            int s = down_.source[first];
            // From 200 to 1080 rows, output rows 0 to 4 lie in source row 0 and share one computed
            // line; row 5 blends source rows 0 and 1 with weights 2 and 3.
            if (s != finished_source) {
                const uint32_t* sum = sums + static_cast<size_t>(s) * ow;
                for (int x = 0; x < ow; ++x)
                    line[x] = static_cast<uint8_t>(static_cast<float>(sum[x]) * single + 0.5f);
                finished_source = s;
            }
        } else {
            std::fill(acc, acc + ow, 0u);
            for (int t = first; t < down_.first[y + 1]; ++t) {
                const uint32_t* sum = sums + static_cast<size_t>(down_.source[t]) * ow;
                uint32_t w = down_.weight[t];
                for (int x = 0; x < ow; ++x) acc[x] += w * sum[x];
            }
            for (int x = 0; x < ow; ++x)
                line[x] = static_cast<uint8_t>(static_cast<float>(acc[x]) * inverse + 0.5f);
            // The line now holds a blend, so it must not pass for a finished source row.
            finished_source = -1;
        }
        // With a larger step only every step-th byte is written, which leaves the other channels'
        // bytes as they are.
        if (step == 1)
            std::memcpy(dst, line, static_cast<size_t>(ow));
        else
            for (int x = 0; x < ow; ++x) dst[static_cast<size_t>(x) * step] = line[x];
    }
}

// The comma expressions check both sizes before full_ takes them, so a bad size throws first.
FrameScaler::FrameScaler(Size source, Size out, PixelLayout layout)
    : source_(source), out_(out), layout_(layout),
      full_((check(source), source), (check(out), out)), half_(source, half(out)) {
    // 320x200 to 960x400 gives factors 3 and 2. yuv420p stays out even at the same size, because
    // its chroma planes must be averaged down.
    if (layout != PixelLayout::yuv420p && out.width % source.width == 0 &&
        out.height % source.height == 0) {
        whole_x_ = out.width / source.width;
        whole_y_ = out.height / source.height;
    }
    // Indices can be repeated but not averaged: the mean of two indices names an unrelated colour.
    if (layout == PixelLayout::pal8 && whole_x_ == 0)
        throw std::invalid_argument("indexed frames are whole multiples of the picture");
}

// The indices enlarged as they are, then the palette as ffmpeg's pal8 wants it (native order).
void FrameScaler::scale_indices(std::span<const uint8_t> indices, const PaletteLut& lut,
                                std::span<uint8_t> out) const {
    const size_t row_bytes = static_cast<size_t>(out_.width);
    for (int s = 0; s < source_.height; ++s) {
        const uint8_t* src = indices.data() + static_cast<size_t>(s) * source_.width;
        uint8_t* first = out.data() + static_cast<size_t>(s) * whole_y_ * row_bytes;
        uint8_t* w = first;
        for (int x = 0; x < source_.width; ++x)
            for (int i = 0; i < whole_x_; ++i) *w++ = src[x];
        // The first row is already in place, so k starts at 1 and copies it to the other rows of
        // its block.
        for (int k = 1; k < whole_y_; ++k) std::memcpy(first + k * row_bytes, first, row_bytes);
    }
    uint8_t* palette = out.data() + row_bytes * static_cast<size_t>(out_.height);
    for (int i = 0; i < 256; ++i) {
        // The top byte is alpha, which palette_lut leaves at 0; it is set to opaque here. memcpy
        // is used because the palette's offset need not be a multiple of 4.
        uint32_t entry = 0xFF000000u | lut[i];
        std::memcpy(palette + 4 * i, &entry, 4);
    }
}

void FrameScaler::scale(std::span<const uint8_t> indices, std::span<const uint8_t, 768> dac6,
                        std::span<uint8_t> out) const {
    // Both sizes are checked before anything is written; scale_indices and the copy loops below
    // rely on it and do no checks of their own.
    if (out.size() < bytes()) throw std::invalid_argument("scaler output too small");
    if (indices.size() < static_cast<size_t>(source_.width) * static_cast<size_t>(source_.height))
        throw std::invalid_argument("scaler source too small");
    PaletteLut lut = palette_lut(dac6);
    if (layout_ == PixelLayout::pal8) {
        scale_indices(indices, lut, out);
        return;
    }
    if (whole_x_ == 1 && whole_y_ == 1) { // the display as it is: one lookup a pixel
        const size_t pixels = static_cast<size_t>(source_.width) * source_.height;
        for (size_t i = 0; i < pixels; ++i) std::memcpy(out.data() + i * 4, &lut[indices[i]], 4);
        return;
    }
    if (whole_x_ > 0) {
        // A plain enlargement: each source row widened once, then copied to the rows it covers.
        const size_t row_bytes = static_cast<size_t>(out_.width) * 4;
        std::vector<uint32_t> wide(static_cast<size_t>(out_.width));
        for (int s = 0; s < source_.height; ++s) {
            const uint8_t* src = indices.data() + static_cast<size_t>(s) * source_.width;
            uint32_t* w = wide.data();
            for (int x = 0; x < source_.width; ++x)
                for (int i = 0; i < whole_x_; ++i) *w++ = lut[src[x]];
            for (int k = 0; k < whole_y_; ++k)
                std::memcpy(out.data() + (static_cast<size_t>(s) * whole_y_ + k) * row_bytes,
                            wide.data(), row_bytes);
        }
        return;
    }
    std::array<std::array<uint8_t, 256>, 3> channel{};
    if (layout_ == PixelLayout::bgr0) {
        // Channel 0 is blue, 1 green and 2 red, matching the byte offset c at which each is
        // written below.
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) channel[c][i] = static_cast<uint8_t>(lut[i] >> (8 * c));
        // The three passes fill bytes 0 to 2 of each pixel; clearing the frame first sets the
        // fourth.
        std::memset(out.data(), 0, bytes());
        for (int c = 0; c < 3; ++c) full_.resample(indices, channel[c], out.data() + c, 4);
        return;
    }
    // Converting 256 entries replaces a conversion for each pixel. The conversion is linear apart
    // from rounding and clamping, so averaging afterwards gives nearly the same colour.
    for (int i = 0; i < 256; ++i) {
        Yuv v = to_yuv(lut[i] >> 16 & 255, lut[i] >> 8 & 255, lut[i] & 255);
        channel[0][i] = v.y, channel[1][i] = v.cb, channel[2][i] = v.cr;
    }
    // The planes follow each other as Y, Cb, Cr. At 1440x1080 Cb starts at byte 1,555,200 and Cr
    // at 1,944,000.
    Size h = half(out_);
    size_t luma = static_cast<size_t>(out_.width) * out_.height;
    size_t chroma = static_cast<size_t>(h.width) * h.height;
    // The chroma planes on a second core while this one does the luma (two thirds of the work).
    auto chroma_planes = std::async(std::launch::async, [&] {
        // These write past the luma plane while full_ fills the luma plane itself, so the two
        // threads' output ranges do not overlap.
        half_.resample(indices, channel[1], out.data() + luma, 1);
        half_.resample(indices, channel[2], out.data() + luma + chroma, 1);
    });
    full_.resample(indices, channel[0], out.data(), 1);
    // Waits for the chroma and rethrows an exception from its thread. If the luma call throws
    // instead, the future's destructor still waits, so the locals captured by reference outlive
    // the task.
    chroma_planes.get();
}

// For pictures whose colours are given for each pixel. Only the unscaled bgr0 case has a shortcut;
// other whole multiples go through the resampler, where each output pixel has a single tap and
// keeps its exact value.
void FrameScaler::scale_rgb(std::span<const uint8_t> rgb, std::span<uint8_t> out) const {
    const size_t pixels = static_cast<size_t>(source_.width) * source_.height;
    if (layout_ == PixelLayout::pal8) throw std::invalid_argument("an RGB picture is not indexed");
    if (out.size() < bytes()) throw std::invalid_argument("scaler output too small");
    if (rgb.size() < pixels * 3) throw std::invalid_argument("scaler source too small");
    if (layout_ == PixelLayout::bgr0 && whole_x_ == 1 && whole_y_ == 1) {
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* c = &rgb[i * 3];
            uint8_t bgr0[4] = {c[2], c[1], c[0], 0};
            std::memcpy(out.data() + i * 4, bgr0, 4);
        }
        return;
    }
    // Each plane resampled as if its values were indices into the identity.
    std::array<uint8_t, 256> identity{};
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
    std::array<std::vector<uint8_t>, 3> planes;
    for (auto& p : planes) p.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* c = &rgb[i * 3];
        if (layout_ == PixelLayout::bgr0) {
            for (int k = 0; k < 3; ++k) planes[k][i] = c[2 - k]; // B G R
        } else {
            // With no palette to convert beforehand, each pixel is converted here, before its
            // planes are averaged.
            Yuv v = to_yuv(c[0], c[1], c[2]);
            planes[0][i] = v.y, planes[1][i] = v.cb, planes[2][i] = v.cr;
        }
    }
    if (layout_ == PixelLayout::bgr0) {
        std::memset(out.data(), 0, bytes());
        for (int k = 0; k < 3; ++k) full_.resample(planes[k], identity, out.data() + k, 4);
        return;
    }
    Size h = half(out_);
    size_t luma = static_cast<size_t>(out_.width) * out_.height;
    size_t chroma = static_cast<size_t>(h.width) * h.height;
    full_.resample(planes[0], identity, out.data(), 1);
    half_.resample(planes[1], identity, out.data() + luma, 1);
    half_.resample(planes[2], identity, out.data() + luma + chroma, 1);
}

// Gives out palette entries in the order colours first appear, from the top left. The first 256
// distinct colours stay exact; later ones take the nearest of those, so the scan order decides
// which survive.
void index_colours(std::span<const uint8_t> bgr0, std::span<uint8_t> pal8) {
    const size_t pixels = bgr0.size() / 4;
    if (pal8.size() < pixels + 1024) throw std::invalid_argument("indexed frame too small");
    std::vector<uint32_t> palette;
    std::unordered_map<uint32_t, uint8_t> index;
    // Compares squared distances over the three colour bytes; on a tie the lower index wins. It is
    // called only with a full palette, so there is an entry to return.
    auto nearest = [&](uint32_t c) {
        size_t best = 0;
        int64_t best_d = std::numeric_limits<int64_t>::max();
        for (size_t i = 0; i < palette.size(); ++i) {
            int64_t d = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                int64_t e = static_cast<int64_t>(c >> shift & 255) - (palette[i] >> shift & 255);
                d += e * e;
            }
            if (d < best_d) best = i, best_d = d;
        }
        return static_cast<uint8_t>(best);
    };
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t c = 0;
        std::memcpy(&c, bgr0.data() + 4 * i, 4);
        // Drops the padding byte, so pixels that differ only there count as one colour.
        c &= 0xFFFFFF;
        auto found = index.find(c);
        if (found == index.end()) {
            uint8_t at = 0;
            if (palette.size() < 256) {
                at = static_cast<uint8_t>(palette.size());
                palette.push_back(c);
            } else {
                at = nearest(c);
            }
            // Approximated colours are remembered too, so the search over the palette runs once
            // for each distinct colour and not for each pixel.
            found = index.emplace(c, at).first;
        }
        pal8[i] = found->second;
    }
    // Unused entries become black, so the palette fills its 1,024 bytes however few colours were
    // found.
    palette.resize(256, 0);
    for (size_t i = 0; i < 256; ++i) {
        uint32_t entry = 0xFF000000u | palette[i];
        std::memcpy(pal8.data() + pixels + 4 * i, &entry, 4);
    }
}

} // namespace platform
