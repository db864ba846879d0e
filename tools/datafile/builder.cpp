// The data-file builder: every picture at its row, the rest of the layout zero-filled.
#include "datafile/builder.h"
#include "datafile/glyphs.h"
#include "datafile/meshes.h"
#include "datafile/texts.h"

#include <cstring>

namespace content {

namespace {

constexpr PictureNeeds FULL_SCREEN = exactly(320, 200);
constexpr PictureNeeds TEXTURE = exactly(256, 256);

// The remap scenes warp indices 16..255 only; entry 255 draws the band borders.
constexpr PictureNeeds REMAP_NEEDS{320, 320, 200, 200, 16, 255, true};
// The font: 320 wide, glyph pixels 1..15 over transparent 0.
constexpr PictureNeeds GLYPH_NEEDS{320, 320, 1, 200, 0, 15, false};
// The disc walks the texture 256 columns wide and at least 256 rows down.
constexpr PictureNeeds DISC_TEXTURE_NEEDS{256, 256, 256, 4096};

// The layout must be what the show reads: rows in file order, none overlapping the next.
void check_layout() {
    const DataRow* previous = nullptr;
    for (const DataRow& row : DATA_ROWS) {
        if (previous &&
            (row.start < previous->start || (previous->end >= 0 && previous->end > row.start)))
            throw std::runtime_error(std::string(row.label) + ": overlaps " + previous->label);
        previous = &row;
    }
}

// The glyph table's lines, then at least one zero byte (a line that does not parse), all before
// the scroll text.
void place_glyph_table(std::vector<uint8_t>& file) {
    const std::string table = glyph_table_text(glyph_sheet());
    if (table.size() >= row_bytes(GLYPH_TABLE))
        throw std::runtime_error("GLYPH_TABLE: " + std::to_string(table.size()) +
                                 " bytes, the row holds " +
                                 std::to_string(row_bytes(GLYPH_TABLE) - 1) + " and its end");
    std::memcpy(file.data() + GLYPH_TABLE.start, table.data(), table.size());
}

} // namespace

const std::vector<PictureRow>& picture_rows() {
    static const std::vector<PictureRow> rows = {
        {SLIDE_SPRITE_3, placed_at(200, 30), [] { return slide_sprite(3); }},
        {SLIDE_SPRITE_1, placed_at(10, 10), [] { return slide_sprite(1); }},
        {OPENING_PIC_2, FULL_SCREEN, [] { return opening_picture(2); }},
        {TREE_PIC, FULL_SCREEN, tree_picture},
        {SLIDE_SPRITE_4, placed_at(120, 100), [] { return slide_sprite(4); }},
        {DISC_BACKGROUND, FULL_SCREEN, disc_background},
        {SLIDE_BACKGROUND, FULL_SCREEN, slide_background},
        {REMAP_PIC, REMAP_NEEDS, remap_picture},
        {OBJECTS_PIC, FULL_SCREEN, objects_picture},
        {OPENING_PIC_3, FULL_SCREEN, [] { return opening_picture(3); }},
        {OPENING_PIC_4, FULL_SCREEN, [] { return opening_picture(4); }},
        {GLYPH_PIC, GLYPH_NEEDS, glyph_picture},
        {SCROLLER_PIC, FULL_SCREEN, scroller_picture},
        {OPENING_PIC_5, FULL_SCREEN, [] { return opening_picture(5); }},
        {OPENING_PIC_6, FULL_SCREEN, [] { return opening_picture(6); }},
        {OPENING_PIC_7, FULL_SCREEN, [] { return opening_picture(7); }},
        {OPENING_PIC_8, FULL_SCREEN, [] { return opening_picture(8); }},
        {SLIDE_SPRITE_2, placed_at(80, 55), [] { return slide_sprite(2); }},
        {GREETINGS_PIC, FULL_SCREEN, greetings_picture},
        {OPENING_PIC_9, FULL_SCREEN, [] { return opening_picture(9); }},
        {DISC_TEXTURE, DISC_TEXTURE_NEEDS, disc_texture},
        {TREE_TEXTURE, TEXTURE, tree_texture},
        {MESH_TEXTURE, TEXTURE, mesh_texture},
        {OPENING_PIC_1, FULL_SCREEN, [] { return opening_picture(1); }},
    };
    return rows;
}

std::vector<uint8_t> build_data_file(std::vector<BuiltPicture>* built) {
    check_layout();
    // Unread ranges stay zero; the scroll text runs to the end of the file.
    std::vector<uint8_t> file(static_cast<size_t>(SCROLL_TEXT.start), 0);
    for (const PictureRow& entry : picture_rows()) {
        Image image = entry.make();
        int level = 0;
        std::vector<uint8_t> bytes = fit_picture(entry.row, entry.needs, image, &level);
        std::memcpy(file.data() + entry.row.start, bytes.data(), bytes.size());
        if (built) {
            size_t encoded = pcx_size(image);
            built->push_back({entry.row, std::move(image), encoded, level});
        }
    }
    write_objects(file);
    place_glyph_table(file);
    const std::string text = scroll_text(glyph_sheet());
    file.insert(file.end(), text.begin(), text.end());
    return file;
}

} // namespace content
