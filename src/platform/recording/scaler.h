// Nearest-neighbour scaling of the 320x200 indexed display into 32-bit pixels for video files.
#pragma once
#include "platform/machine/video.h"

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

// The smallest whole multiple of 320x200 (per axis) that covers a picture of this size: the
// sharp first step before an exact resize to the size asked for.
Size whole_multiple_cover(Size target);

// Scales the display to a fixed output size: output pixel (x, y) takes source pixel
// (x * 320 / width, y * 200 / height), quotients truncated.
class FrameScaler {
  public:
    explicit FrameScaler(Size out);
    Size size() const { return out_; }
    size_t pixel_count() const { return static_cast<size_t>(out_.width) * out_.height; }
    // Each source row is widened once; the output rows it covers are copies of the first.
    void scale(std::span<const uint8_t, VIDEO_BYTES> indices, const PaletteLut& lut,
               std::span<uint32_t> out) const;

  private:
    void widen_row(const uint32_t* rgb, uint32_t* out) const;

    Size out_;
    int whole_factor_ = 0;                          // width / 320 when it divides exactly, else 0
    std::vector<uint16_t> source_x_;                // per output column
    std::array<int, VIDEO_HEIGHT + 1> first_row_{}; // first output row of each source row
};

} // namespace platform
