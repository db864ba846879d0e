// libFuzzer target for the glyph table reader, draw_text and the scroll-text reader: any glyph
// table and any text, drawn the three ways the show draws, never outside the picture or frames.
#include "assets/data_file.h"
#include "assets/glyph_text.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int LINE_CHARS = 254; // as the scroller reads its lines
constexpr int32_t NEW_LINE_ROW = 200;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fuzz::enter_own_folder();
    // Two bytes give the glyph table's length; then the table, then the scroll text.
    size_t table = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
    const size_t section = GLYPH_TABLE.end - GLYPH_TABLE.start;
    table = std::min(table, section);
    std::vector<uint8_t> bytes(section, 0);
    std::memcpy(bytes.data(), data + 2, table);
    bytes.insert(bytes.end(), data + 2 + table, data + size);
    fuzz::write_data_file(bytes.data(), bytes.size(), GLYPH_TABLE.start);

    // A small glyph picture: 320 columns, 40 rows, in a 65,536-byte block as the reader gives.
    static Picture picture = [] {
        Picture p{};
        p.width = 320;
        p.height = 40;
        p.pixels = static_cast<uint8_t*>(std::calloc(65536, 1));
        for (int i = 0; i < 320 * 40; ++i) p.pixels[i] = static_cast<uint8_t>(i % 7);
        return p;
    }();
    static std::vector<uint8_t> layer(TEXT_LAYER_BYTES), frame(64000);
    glyph_picture = &picture;
    text_layer = layer.data();
    std::memset(glyph_table, 0, sizeof glyph_table);
    try {
        load_glyph_table();
        std::FILE* text = std::fopen(DATA_FILE_NAME, "rb");
        if (!text) std::abort();
        std::fseek(text, SCROLL_TEXT.start, SEEK_SET);
        char line[LINE_CHARS + 2];
        for (int n = 0; n < 64 && !std::feof(text) && std::fgets(line, LINE_CHARS + 1, text); ++n) {
            draw_text(line, 1, NEW_LINE_ROW, TEXT_LAYER, nullptr);
            draw_text(line, static_cast<int32_t>(n * 37) - 200, n * 7 - 20, TEXT_AT, frame.data());
            try {
                draw_text(line, 0, 180, TEXT_CENTRED, frame.data());
            } catch (const fuzz::Exited&) { // "Line too long!"
            }
        }
        std::fclose(text);
    } catch (const fuzz::Exited&) {
    }
    return 0;
}
