// The layout of the data file: every asset at a byte range fixed in the show.
#pragma once
#include <cstdint>

constexpr const char* DATA_FILE_NAME = "zelkmirl.dat";

// A row of the layout: [start, end) for pictures (the palette is the last 768 bytes);
// objects, glyph table and text are read from start and stop by themselves (end = next row).
struct DataRow {
    const char* label;
    int32_t start;
    int32_t end;
};

constexpr DataRow SLIDE_SPRITE_3{"SLIDE_SPRITE_3", 0, 1663};
constexpr DataRow SLIDE_SPRITE_1{"SLIDE_SPRITE_1", 1663, 5742};
constexpr DataRow OPENING_PIC_2{"OPENING_PIC_2", 5742, 18507};
constexpr DataRow TREE_PIC{"TREE_PIC", 18507, 25675};
constexpr DataRow SLIDE_SPRITE_4{"SLIDE_SPRITE_4", 25675, 31876};
constexpr DataRow DISC_BACKGROUND{"DISC_BACKGROUND", 31876, 86991};
constexpr DataRow SLIDE_BACKGROUND{"SLIDE_BACKGROUND", 86991, 148440};
constexpr DataRow REMAP_PIC{"REMAP_PIC", 148440, 209121};
constexpr DataRow UNREAD_1{"(not read)", 209121, 256543};
constexpr DataRow OBJECTS_PIC{"OBJECTS_PIC", 256543, 303829};
constexpr DataRow OPENING_PIC_3{"OPENING_PIC_3", 303829, 317805};
constexpr DataRow OPENING_PIC_4{"OPENING_PIC_4", 317805, 363844};
constexpr DataRow GLYPH_PIC{"GLYPH_PIC", 363844, 381556};
constexpr DataRow SCROLLER_PIC{"SCROLLER_PIC", 381556, 396540};
constexpr DataRow OPENING_PIC_5{"OPENING_PIC_5", 396540, 418778};
constexpr DataRow OPENING_PIC_6{"OPENING_PIC_6", 418778, 462620};
constexpr DataRow OPENING_PIC_7{"OPENING_PIC_7", 462620, 479293};
constexpr DataRow OPENING_PIC_8{"OPENING_PIC_8", 479293, 526565};
constexpr DataRow SLIDE_SPRITE_2{"SLIDE_SPRITE_2", 526565, 531545};
constexpr DataRow UNREAD_2{"(not read)", 531545, 616823};
constexpr DataRow GREETINGS_PIC{"GREETINGS_PIC", 616823, 678476};
constexpr DataRow OPENING_PIC_9{"OPENING_PIC_9", 678476, 746621};
constexpr DataRow UNREAD_3{"(not read)", 746621, 866510};
constexpr DataRow DISC_TEXTURE{"DISC_TEXTURE", 866510, 929316};
constexpr DataRow TREE_TEXTURE{"TREE_TEXTURE", 929316, 1007315};
constexpr DataRow MESH_TEXTURE{"MESH_TEXTURE", 1007315, 1085057};
constexpr DataRow OPENING_PIC_1{"OPENING_PIC_1", 1085057, 1097642};
constexpr DataRow ASC_MIRL{"ASC_MIRL", 1097642, 1110962};
constexpr DataRow ASC_DUCK01{"ASC_DUCK01", 1110962, 1116872};
constexpr DataRow ASC_MAASTO{"ASC_MAASTO", 1116872, 1130718};
constexpr DataRow ASC_DONUT{"ASC_DONUT", 1130718, 1135136};
constexpr DataRow GLYPH_TABLE{"GLYPH_TABLE", 1135136, 1137476};
constexpr DataRow SCROLL_TEXT{"SCROLL_TEXT", 1137476, -1}; // to the end of the file

// Every row in file order (the builder walks it; the three unread ranges included).
constexpr DataRow DATA_ROWS[] = {
    SLIDE_SPRITE_3, SLIDE_SPRITE_1, OPENING_PIC_2, TREE_PIC,      SLIDE_SPRITE_4, DISC_BACKGROUND,
    SLIDE_BACKGROUND, REMAP_PIC,    UNREAD_1,      OBJECTS_PIC,   OPENING_PIC_3,  OPENING_PIC_4,
    GLYPH_PIC,      SCROLLER_PIC,   OPENING_PIC_5, OPENING_PIC_6, OPENING_PIC_7,  OPENING_PIC_8,
    SLIDE_SPRITE_2, UNREAD_2,       GREETINGS_PIC, OPENING_PIC_9, UNREAD_3,       DISC_TEXTURE,
    TREE_TEXTURE,   MESH_TEXTURE,   OPENING_PIC_1, ASC_MIRL,      ASC_DUCK01,     ASC_MAASTO,
    ASC_DONUT,      GLYPH_TABLE,    SCROLL_TEXT,
};
