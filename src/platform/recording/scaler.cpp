// Nearest-neighbour scaler: widen each source row once, copy it to the rows it covers.
#include "platform/recording/scaler.h"

#include "platform/machine/display.h"

#include <cstring>
#include <stdexcept>

namespace platform {
namespace {

template <int F> void widen_whole(const uint32_t* rgb, uint32_t* out) {
    for (int x = 0; x < VIDEO_WIDTH; ++x)
        for (int i = 0; i < F; ++i) *out++ = rgb[x];
}

} // namespace

PaletteLut palette_lut(std::span<const uint8_t, 768> dac6) {
    PaletteLut lut{};
    for (int i = 0; i < 256; ++i) {
        uint32_t r = dac_to_8bit(dac6[i * 3] & 63), g = dac_to_8bit(dac6[i * 3 + 1] & 63),
                 b = dac_to_8bit(dac6[i * 3 + 2] & 63);
        lut[i] = r << 16 | g << 8 | b;
    }
    return lut;
}

Size whole_multiple_cover(Size target) {
    auto cover = [](int want, int unit) {
        return want <= unit ? unit : (want + unit - 1) / unit * unit;
    };
    return {cover(target.width, VIDEO_WIDTH), cover(target.height, VIDEO_HEIGHT)};
}

FrameScaler::FrameScaler(Size out) : out_(out) {
    if (out.width <= 0 || out.height <= 0 || out.width > 65535 || out.height > 65535)
        throw std::invalid_argument("bad scaler size");
    if (out.width % VIDEO_WIDTH == 0) whole_factor_ = out.width / VIDEO_WIDTH;
    source_x_.resize(out.width);
    for (int x = 0; x < out.width; ++x)
        source_x_[x] = static_cast<uint16_t>(int64_t{x} * VIDEO_WIDTH / out.width);
    // Output row y shows source row y * 200 / height, so source row s starts at the first y with
    // y * 200 >= s * height.
    for (int s = 0; s <= VIDEO_HEIGHT; ++s)
        first_row_[s] =
            static_cast<int>((int64_t{s} * out.height + VIDEO_HEIGHT - 1) / VIDEO_HEIGHT);
}

void FrameScaler::widen_row(const uint32_t* rgb, uint32_t* out) const {
    switch (whole_factor_) {
    case 1:
        std::memcpy(out, rgb, VIDEO_WIDTH * sizeof *rgb);
        return;
    case 2:
        widen_whole<2>(rgb, out);
        return;
    case 3:
        widen_whole<3>(rgb, out);
        return;
    case 4:
        widen_whole<4>(rgb, out);
        return;
    case 5:
        widen_whole<5>(rgb, out);
        return;
    case 6:
        widen_whole<6>(rgb, out);
        return;
    default:
        for (int x = 0; x < out_.width; ++x) out[x] = rgb[source_x_[x]];
    }
}

void FrameScaler::scale(std::span<const uint8_t, VIDEO_BYTES> indices, const PaletteLut& lut,
                        std::span<uint32_t> out) const {
    if (out.size() < pixel_count()) throw std::invalid_argument("scaler output too small");
    const size_t row_pixels = static_cast<size_t>(out_.width);
    uint32_t rgb[VIDEO_WIDTH];
    for (int s = 0; s < VIDEO_HEIGHT; ++s) {
        int first = first_row_[s], end = first_row_[s + 1];
        if (first == end) continue; // shrinking: this source row is not shown
        const uint8_t* src = indices.data() + s * VIDEO_WIDTH;
        for (int x = 0; x < VIDEO_WIDTH; ++x) rgb[x] = lut[src[x]];
        uint32_t* row = out.data() + first * row_pixels;
        widen_row(rgb, row);
        for (int y = first + 1; y < end; ++y)
            std::memcpy(out.data() + y * row_pixels, row, row_pixels * sizeof *row);
    }
}

} // namespace platform
