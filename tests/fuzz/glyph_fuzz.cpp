// libFuzzer target for text drawing: any glyph table, text and position, never a read or write
// outside the glyph picture, the frame or the text layer.
#include "assets/glyph_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// draw_text ends the show on a centred line that is too wide; here that is a clean exit.
[[noreturn]] void program_exit(int status) {
    std::exit(status);
}

namespace {

int32_t take32(const uint8_t*& p, const uint8_t* end) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && p < end; ++i) v |= static_cast<uint32_t>(*p++) << (8 * i);
    return static_cast<int32_t>(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> glyphs(65536, 7), frame(64000), layer(TEXT_LAYER_BYTES);
    static Picture picture{5, 320, 204, nullptr, glyphs.data()};
    glyph_picture = &picture;
    text_layer = layer.data();
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    // Eight glyphs for codes 'a'..'h', then x and y, then the text (codes outside 'a'..'h' have
    // no glyph).
    std::memset(glyph_table, 0, sizeof glyph_table);
    for (int c = 'a'; c < 'i'; ++c) {
        int32_t v[4];
        for (int32_t& x : v) x = take32(p, end);
        // Keep loops bounded: at most a few thousand columns and rows each.
        glyph_table[c] = {v[0] % 4096, v[1] % 4096, v[2] % 4096, v[3] % 4096};
    }
    const int32_t x = take32(p, end) % 100000, y = take32(p, end) % 100000;
    std::vector<char> text(p, end);
    text.push_back('\0');
    draw_text(text.data(), x, y, TEXT_AT, frame.data());
    int64_t width = 0;
    for (const char* c = text.data(); *c; ++c) {
        const Glyph& g = glyph_table[static_cast<uint8_t>(*c)];
        if (g.right > g.left) width += int64_t{g.right} - g.left;
    }
    if (width < 320) draw_text(text.data(), x, y, TEXT_LAYER, nullptr);
    return 0;
}
