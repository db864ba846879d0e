// Scaling an indexed picture (the display or the text screen) through its palette into the
// frames of a video file: exact area resampling, in bgr0 or in H.264's yuv420p.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// One entry per palette index: 0x00RRGGBB, so the bytes in memory are B G R 0 (ffmpeg "bgr0").
using PaletteLut = std::array<uint32_t, 256>;

// The 6-bit DAC as the monitor shows it (components scaled with dac_to_8bit).
PaletteLut palette_lut(std::span<const uint8_t, 768> dac6);

struct Size {
    int width = 0;
    int height = 0;
};

enum class PixelLayout {
    bgr0,    // 4 bytes a pixel
    yuv420p, // BT.709 studio range: full-size Y, then Cb and Cr at half size (rounded up)
    pal8,    // the indices (whole multiples only), then 256 entries 0xFFRRGGBB (ffmpeg "pal8")
};
size_t frame_bytes(PixelLayout layout, Size size);

// One channel resampled by area: each output pixel is the mean of the source area it covers,
// rounded. An output that is a whole multiple of the source is a plain enlargement.
class AreaResampler {
  public:
    AreaResampler(Size source, Size out);
    // `values` gives the channel's value for each index; output pixels are `step` bytes apart.
    // Not for two threads at once (it keeps its working rows).
    void resample(std::span<const uint8_t> indices, const std::array<uint8_t, 256>& values,
                  uint8_t* out, int step) const;

  private:
    struct Taps {
        std::vector<int> first;       // per output pixel: index of its first tap
        std::vector<int> source;      // per tap: source column or row
        std::vector<uint32_t> weight; // per tap: covered length
        uint32_t total = 1;           // an output pixel's length
        int count(int i) const { return first[i + 1] - first[i]; }
    };
    static Taps taps(int source, int out);

    Size source_, out_;
    Taps across_, down_;
    // Working rows kept between pictures (no allocation per frame): one caller at a time.
    struct Scratch {
        std::vector<uint32_t> sums, acc;
        std::vector<uint8_t> row_values, line;
    };
    mutable Scratch scratch_;
};

// A picture of `source` size into frames of `out` size and layout; pal8 wants `out` a whole
// multiple of `source` (std::invalid_argument otherwise).
class FrameScaler {
  public:
    FrameScaler(Size source, Size out, PixelLayout layout);
    Size size() const { return out_; }
    size_t bytes() const { return frame_bytes(layout_, out_); }
    void scale(std::span<const uint8_t> indices, std::span<const uint8_t, 768> dac6,
               std::span<uint8_t> out) const;
    // The same from an RGB888 picture (the display through its filters); not into pal8.
    void scale_rgb(std::span<const uint8_t> rgb, std::span<uint8_t> out) const;

  private:
    void scale_indices(std::span<const uint8_t> indices, const PaletteLut& lut,
                       std::span<uint8_t> out) const;

    Size source_, out_;
    PixelLayout layout_;
    int whole_x_ = 0, whole_y_ = 0; // bgr0 enlargement by whole factors: nearest is exact
    AreaResampler full_;
    AreaResampler half_; // the chroma planes
};

// A bgr0 frame as a pal8 one of the same size: exact when it holds at most 256 colours (the
// text screen at any size: a few greys), each further colour the nearest of the first 256.
void index_colours(std::span<const uint8_t> bgr0, std::span<uint8_t> pal8);

} // namespace platform
