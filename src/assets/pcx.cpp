// The PCX picture reader: one run-length stream of 8-bit pixels, the palette at the range's end.
#include "assets/pcx.h"

#include "platform/machine/data_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

Picture* effect_picture = nullptr;
Picture* backdrop_picture = nullptr;
Picture* slideshow_background = nullptr;

namespace {

constexpr int HEADER_BYTES = 128;
constexpr int READ_BLOCK = 5120;
constexpr int PALETTE_BYTES = 768;
// Every picture gets at least this many pixel bytes, so that a whole-frame copy (64,000) or a
// 256x256 texture lookup from a smaller picture stays inside the block.
constexpr size_t MIN_PIXEL_BLOCK = 65536;
// Larger than any picture the show could hold in memory: such a header is refused the way a
// failed allocation is.
constexpr size_t MAX_PIXEL_BLOCK = 16u << 20;

unsigned header_word(const uint8_t* header, int offset) {
    return header[offset] | (static_cast<unsigned>(header[offset + 1]) << 8);
}

// The 5,120-byte window on the file that the decoder walks.
struct ReadBuffer {
    std::FILE* file;
    uint8_t* bytes;
    size_t valid = 0;
    size_t position = 0;

    // The next byte of the stream; false at the end of the file or on a read error.
    bool next(uint8_t* b) {
        if (position >= valid) {
            valid = std::fread(bytes, 1, READ_BLOCK, file);
            position = 0;
            if (valid == 0) return false;
        }
        *b = bytes[position++];
        return true;
    }
};

// Decodes until `total` pixels are written or the stream ends; a run is cut at the last pixel.
void decode(ReadBuffer& in, uint8_t* pixels, size_t total) {
    size_t written = 0;
    uint8_t b = 0;
    while (written < total && in.next(&b)) {
        size_t count = 1;
        if (b >= 0xC0) {
            count = b - 0xC0u;
            if (!in.next(&b)) return;
        }
        if (count > total - written) count = total - written;
        std::memset(pixels + written, b, count);
        written += count;
    }
}

// Releases what a failed load had taken; the caller gets no picture.
Picture* fail(std::FILE* file, Picture* picture, uint8_t* header, uint8_t* buffer) {
    if (file) std::fclose(file);
    if (picture) {
        std::free(picture->pixels);
        std::free(picture->palette);
    }
    std::free(picture);
    std::free(header);
    std::free(buffer);
    return nullptr;
}

} // namespace

Picture* load_picture(const char* file_name, int32_t start, int32_t end) {
    auto* picture = static_cast<Picture*>(std::calloc(1, sizeof(Picture)));
    if (!picture) {
        std::printf("Not enough memory to allocate buffer\n");
        return nullptr;
    }
    auto* header = static_cast<uint8_t*>(std::malloc(HEADER_BYTES));
    auto* buffer = static_cast<uint8_t*>(std::malloc(READ_BLOCK));
    if (!header || !buffer) {
        std::printf("Insuficient memory to allocate BUFFER!\n");
        return fail(nullptr, picture, header, buffer);
    }

    std::FILE* file = platform::open_show_file(file_name, "rb");
    if (!file) {
        std::printf("Cannot open input file %s.\n", file_name);
        return fail(nullptr, picture, header, buffer);
    }
    if (std::fseek(file, start, SEEK_SET) != 0 ||
        std::fread(header, 1, HEADER_BYTES, file) != HEADER_BYTES) {
        std::fprintf(stderr, "Error reading file!\n");
        return fail(file, picture, header, buffer);
    }

    // A header whose corners are the wrong way round describes no picture.
    unsigned x_min = header_word(header, 4), y_min = header_word(header, 6);
    unsigned x_max = header_word(header, 8), y_max = header_word(header, 10);
    if (header[0] != 10 || x_max < x_min || y_max < y_min) {
        std::printf("Not a PCX file!");
        return fail(file, picture, header, buffer);
    }
    picture->version = header[1];
    picture->width = static_cast<int32_t>(x_max - x_min + 1);
    picture->height = static_cast<int32_t>(y_max - y_min + 1);

    size_t total = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
    if (total <= MAX_PIXEL_BLOCK)
        picture->pixels = static_cast<uint8_t*>(
            std::calloc(total > MIN_PIXEL_BLOCK ? total : MIN_PIXEL_BLOCK, 1));
    if (!picture->pixels) {
        std::printf("Not enough memory to allocate buffer\n");
        return fail(file, picture, header, buffer);
    }

    if (std::fseek(file, static_cast<long>(start) + HEADER_BYTES, SEEK_SET) == 0) {
        ReadBuffer in{file, buffer};
        decode(in, picture->pixels, total);
    }
    std::free(buffer);
    buffer = nullptr;

    if (picture->version == 5) {
        picture->palette = static_cast<Palette*>(std::malloc(sizeof(Palette)));
        if (!picture->palette) {
            std::printf("Not enough memory to allocate buffer\n");
            return fail(file, picture, header, buffer);
        }
        if (std::fseek(file, static_cast<long>(end) - PALETTE_BYTES, SEEK_SET) != 0 ||
            std::fread(picture->palette->rgb, 1, PALETTE_BYTES, file) != PALETTE_BYTES) {
            std::fprintf(stderr, "Error reading file!\n");
            return fail(file, picture, header, buffer);
        }
        // The PCX stores 8-bit components; the DAC takes 6.
        for (uint8_t& c : picture->palette->rgb) c = static_cast<uint8_t>(c >> 2);
    }

    std::fclose(file);
    std::free(header);
    return picture;
}

Picture* load_picture_row(const DataRow& row) {
    return load_picture(DATA_FILE_NAME, row.start, row.end);
}

bool picture_has_palette(const Picture* picture, const DataRow& row) {
    if (picture->palette) return true;
    std::fprintf(stderr, "%s: %s has no palette (needs PCX version 5)\n", DATA_FILE_NAME,
                 row.label);
    return false;
}
