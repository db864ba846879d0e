// One checksum per frame shown, written to a file (--frame-sums).
#pragma once
#include "platform/machine/display.h"
#include "platform/machine/options.h"

#include <cstdint>
#include <memory>
#include <span>

namespace platform {

// FNV-1a (32 bits) of a frame's pixel indices, then of its DAC bytes.
uint32_t frame_sum(std::span<const uint8_t> pixels, std::span<const uint8_t> dac_bytes);

// Null (after a one-line message on stderr) when the file cannot be opened.
std::shared_ptr<DisplaySink> make_frame_sums_sink(const Options& options);

} // namespace platform
