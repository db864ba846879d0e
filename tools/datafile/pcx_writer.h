// ZSoft PCX writer: 8 bits per pixel, one plane, RLE, the 256-colour palette at the range's end.
#pragma once
#include "datafile/image.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace content {

constexpr size_t PCX_HEADER_BYTES = 128;
constexpr size_t PCX_PALETTE_BYTES = 769; // the 0x0C marker and 768 palette bytes
constexpr uint8_t PCX_PALETTE_MARKER = 0x0C;
constexpr int PCX_MAX_RUN = 63;

namespace detail {
inline void put16(std::vector<uint8_t>& out, size_t at, int value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}
} // namespace detail

// The 128-byte header of a width x height picture whose bytes per line equal its width.
inline std::vector<uint8_t> pcx_header(int width, int height, uint8_t version = 5) {
    if (width < 1 || height < 1 || width > 65536 || height > 65536)
        throw std::invalid_argument("a PCX picture is 1..65536 pixels each way");
    std::vector<uint8_t> h(PCX_HEADER_BYTES, 0);
    h[0] = 10; // ZSoft
    h[1] = version;
    h[2] = 1; // RLE
    h[3] = 8; // bits per pixel
    detail::put16(h, 8, width - 1);
    detail::put16(h, 10, height - 1);
    detail::put16(h, 12, 72); // resolution: not looked at by any reader of ours
    detail::put16(h, 14, 72);
    h[65] = 1; // one plane
    detail::put16(h, 66, width);
    detail::put16(h, 68, 1); // colour palette
    return h;
}

// Appends one scanline: runs never cross a line, so any PCX reader decodes it; a value of
// 192 or more always goes as a run, since alone it would read as a count.
inline void pcx_encode_line(std::span<const uint8_t> line, std::vector<uint8_t>& out) {
    size_t i = 0;
    while (i < line.size()) {
        uint8_t value = line[i];
        size_t run = 1;
        while (i + run < line.size() && line[i + run] == value && run < PCX_MAX_RUN) ++run;
        if (run == 1 && value < 0xC0) {
            out.push_back(value);
        } else {
            out.push_back(static_cast<uint8_t>(0xC0 | run));
            out.push_back(value);
        }
        i += run;
    }
}

// The RLE stream of a whole picture, line after line.
inline std::vector<uint8_t> pcx_encode_pixels(const Image& image) {
    std::vector<uint8_t> out;
    for (int y = 0; y < image.height; ++y)
        pcx_encode_line(
            std::span(image.pixels)
                .subspan(static_cast<size_t>(y) * image.width, static_cast<size_t>(image.width)),
            out);
    return out;
}

// Bytes a version-5 PCX of this picture needs at the least: header, RLE, marker and palette.
inline size_t pcx_size(const Image& image) {
    return PCX_HEADER_BYTES + pcx_encode_pixels(image).size() + PCX_PALETTE_BYTES;
}

// A version-5 PCX that fills exactly `range` bytes: header, RLE, zero padding, then the
// marker and palette in the last 769 bytes (where the show's reader takes the palette from).
inline std::vector<uint8_t> pcx_file(const Image& image, size_t range) {
    std::vector<uint8_t> out = pcx_header(image.width, image.height, 5);
    std::vector<uint8_t> rle = pcx_encode_pixels(image);
    if (out.size() + rle.size() + PCX_PALETTE_BYTES > range)
        throw std::length_error("the picture does not fit its range");
    out.insert(out.end(), rle.begin(), rle.end());
    out.resize(range - PCX_PALETTE_BYTES, 0);
    out.push_back(PCX_PALETTE_MARKER);
    out.insert(out.end(), image.palette.begin(), image.palette.end());
    return out;
}

} // namespace content
