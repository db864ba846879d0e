// The glyph table reader and draw_text: per-pixel copies with transparency, cut at column 318.
#include "assets/glyph_text.h"

#include "assets/data_file.h"
#include "platform/machine/data_files.h"
#include "platform/machine/system.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Glyph glyph_table[256];
Picture* glyph_picture = nullptr;
uint8_t* text_layer = nullptr;

namespace {

constexpr int LINE_CHARS = 254;

// "%d %d %d %d %d": whitespace, an optional sign and at least one digit, five times. A value
// beyond 32 bits keeps its low 32 bits, as the C library's %d conversion does.
bool parse_five(const char* line, int32_t values[5]) {
    const char* p = line;
    for (int i = 0; i < 5; ++i) {
        char* end = nullptr;
        long long v = std::strtoll(p, &end, 10);
        if (end == p) return false;
        values[i] = static_cast<int32_t>(static_cast<uint32_t>(v));
        p = end;
    }
    return true;
}

// The column after a glyph row that started at pen: every row processes its first column, and
// a row ends once the column passes 318.
int64_t pen_after_row(int64_t pen, int64_t width) {
    if (width <= 0) return pen;
    if (pen >= 319) return pen + 1;
    return std::min<int64_t>(pen + width, 319);
}

int64_t glyph_width(const Glyph& g) {
    return g.right > g.left ? int64_t{g.right} - g.left : 0;
}

// Copies one glyph at (pen, y); returns the pen after it.
int64_t draw_glyph(const Glyph& g, int64_t pen, int64_t y, uint8_t* dest, int64_t dest_rows) {
    if (g.bottom <= g.top) return pen; // a glyph without rows leaves the pen where it was
    const int64_t end = pen_after_row(pen, glyph_width(g));
    if (!glyph_picture || !dest) return end;
    // The rectangle clipped to the picture (320 pixels per row) and the rows to the destination.
    const Picture& pic = *glyph_picture;
    const int64_t pic_bytes =
        std::max<int64_t>(int64_t{std::max(pic.width, 0)} * std::max(pic.height, 0), 65536);
    const int64_t pic_rows = std::min<int64_t>(pic.height, pic_bytes / 320);
    const int64_t pic_columns = std::min(pic.width, 320);
    const int64_t first_row = std::max<int64_t>({g.top, 0, g.top - y});
    const int64_t last_row = std::min<int64_t>({g.bottom, pic_rows, g.top - y + dest_rows});
    for (int64_t r = first_row; r < last_row; ++r) {
        const uint8_t* src = pic.pixels + r * 320;
        uint8_t* row = dest + (y + (r - g.top)) * 320;
        int64_t c = pen;
        int64_t k = g.left;
        if (c < 0) { // columns left of the row are never written: skip them at once
            const int64_t skip = std::min(-c, int64_t{g.right} - g.left);
            c += skip, k += skip;
        }
        for (; k < g.right; ++k) {
            if (k >= 0 && k < pic_columns && c >= 0 && c < 320 && src[k] != 0) row[c] = src[k];
            if (++c > 318) break;
        }
    }
    return end;
}

} // namespace

void load_glyph_table() {
    std::FILE* file = platform::open_show_file(DATA_FILE_NAME, "rt");
    if (!file) {
        std::printf("Cannot open fonttab.asc\n");
        program_exit(1);
    }
    std::fseek(file, GLYPH_TABLE.start, SEEK_SET);
    char line[LINE_CHARS + 1];
    int32_t v[5];
    while (std::fgets(line, sizeof line, file) && parse_five(line, v)) {
        // A code outside 0..255 has no entry in the table: the line is skipped.
        if (v[0] < 0 || v[0] > 255) continue;
        glyph_table[v[0]] = {v[1], v[2], v[3], v[4]};
    }
    std::fclose(file);
}

void draw_text(const char* text, int32_t x, int32_t y, int32_t placement, uint8_t* target) {
    const size_t n = std::strlen(text);
    int64_t pen = x;
    if (placement != TEXT_AT) {
        int64_t width = 0;
        for (size_t i = 0; i < n; ++i) width += glyph_width(glyph_table[uint8_t(text[i])]);
        if (width >= 320) {
            std::printf("Line too long!\nFUCK YOU!\n");
            program_exit(1);
        }
        pen = 160 - width / 2;
    }
    uint8_t* dest = placement == TEXT_LAYER ? text_layer : target;
    const int64_t dest_rows = placement == TEXT_LAYER ? TEXT_LAYER_ROWS : 200;
    for (size_t i = 0; i < n; ++i)
        pen = draw_glyph(glyph_table[uint8_t(text[i])], pen, y, dest, dest_rows);
}
