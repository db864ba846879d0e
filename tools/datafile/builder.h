// The data-file builder: what each picture row needs, fitting pictures into their ranges.
#pragma once
#include "assets/data_file.h"
#include "datafile/image.h"
#include "datafile/pcx_writer.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace content {

// What the scene that loads a row asks of its picture. Every picture is written as version 5,
// so every row has a palette.
struct PictureNeeds {
    int min_width, max_width;
    int min_height, max_height;
    int min_index = 0, max_index = 255; // pixel values the scene can show
    bool white_255 = false;             // palette entry 255 must be white
};

constexpr PictureNeeds exactly(int width, int height) {
    return {width, width, height, height};
}

// A picture that fits on screen when drawn at (x, y).
constexpr PictureNeeds placed_at(int x, int y) {
    return {1, 320 - x, 1, 200 - y};
}

// The builder gives up reducing after this many levels.
constexpr int MAX_REDUCE_LEVEL = 32;

// One picture row: its range, its needs, the code that makes it.
struct PictureRow {
    DataRow row;
    PictureNeeds needs;
    Image (*make)();
};

inline std::string size_text(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Throws, naming the row, when the picture is not what its scene needs.
inline void check_needs(const DataRow& row, const PictureNeeds& needs, const Image& image) {
    std::string label = row.label;
    if (image.width < needs.min_width || image.width > needs.max_width ||
        image.height < needs.min_height || image.height > needs.max_height ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
        std::string want =
            needs.min_width == needs.max_width && needs.min_height == needs.max_height
                ? size_text(needs.min_width, needs.min_height)
                : size_text(needs.min_width, needs.min_height) + " to " +
                      size_text(needs.max_width, needs.max_height);
        throw std::runtime_error(label + ": the picture is " +
                                 size_text(image.width, image.height) + ", the scene needs " +
                                 want);
    }
    for (uint8_t p : image.pixels)
        if (p < needs.min_index || p > needs.max_index)
            throw std::runtime_error(label + ": pixel value " + std::to_string(p) + " outside " +
                                     std::to_string(needs.min_index) + ".." +
                                     std::to_string(needs.max_index));
    if (needs.white_255 &&
        (image.palette[765] != 255 || image.palette[766] != 255 || image.palette[767] != 255))
        throw std::runtime_error(label + ": palette entry 255 must be white");
}

inline size_t row_bytes(const DataRow& row) {
    return static_cast<size_t>(row.end - row.start);
}

// The picture as it goes into the file: as made when it fits, else reduced with rising
// levels (each on a fresh copy) until it does. `made` is replaced by the picture written and
// `level` (if given) receives the level used, 0 for none.
// Throws with the row's label and both sizes when no level fits.
inline std::vector<uint8_t> fit_picture(const DataRow& row, const PictureNeeds& needs, Image& made,
                                        int* level_used = nullptr) {
    if (level_used) *level_used = 0;
    check_needs(row, needs, made);
    const size_t range = row_bytes(row);
    const size_t made_size = pcx_size(made);
    if (made_size <= range) return pcx_file(made, range);
    size_t smallest = made_size;
    for (int level = 1; made.reduce && level <= MAX_REDUCE_LEVEL; ++level) {
        Image reduced = made;
        made.reduce(reduced, level);
        check_needs(row, needs, reduced);
        size_t size = pcx_size(reduced);
        if (size <= range) {
            made = std::move(reduced);
            if (level_used) *level_used = level;
            return pcx_file(made, range);
        }
        smallest = std::min(smallest, size);
    }
    std::string text = std::string(row.label) + ": encoded " + std::to_string(made_size) +
                       " bytes, the row holds " + std::to_string(range) + " bytes";
    if (smallest != made_size) text += " (reduced at best to " + std::to_string(smallest) + ")";
    throw std::runtime_error(text);
}

// Every picture row with its needs and maker, in file order.
const std::vector<PictureRow>& picture_rows();

// One picture as written: its row and the picture after any reduction.
struct BuiltPicture {
    DataRow row;
    Image image;
    size_t encoded; // header, RLE, marker and palette
    int level;      // reduction level used, 0 for none
};

// The whole data file; `built` receives every picture as written.
std::vector<uint8_t> build_data_file(std::vector<BuiltPicture>* built);

} // namespace content
