// The glyph table and text drawing: glyph rectangles cut from one picture, drawn side by side.
#pragma once
#include "assets/pcx.h"

#include <cstdint>

// One character's rectangle in glyph_picture: columns [left, right), rows [top, bottom).
struct Glyph {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

constexpr int32_t TEXT_AT = 0;      // at x, into the target
constexpr int32_t TEXT_CENTRED = 1; // centred on the row, into the target
constexpr int32_t TEXT_LAYER = 2;   // centred, into text_layer

constexpr int TEXT_LAYER_ROWS = 227; // 200 shown, 27 below where new lines are drawn
constexpr int TEXT_LAYER_BYTES = TEXT_LAYER_ROWS * 320;

extern Glyph glyph_table[256]; // by unsigned character code; unmentioned codes stay zero
extern Picture* glyph_picture; // 320 pixels per row; 0 is transparent
extern uint8_t* text_layer;    // TEXT_LAYER_BYTES, allocated by the text scroller

// Reads the "code left right top bottom" lines of the data file's glyph table section until
// the first line that does not hold five integers. "Cannot open fonttab.asc" and exit 1 when
// the data file cannot be opened.
void load_glyph_table();
// Draws text with its top-left corner at (x, y) (x ignored when centred). A centred text 320
// pixels wide or more prints "Line too long!" and exits with 1. Rows and columns outside the
// destination are not written; glyph pixels outside glyph_picture count as transparent.
void draw_text(const char* text, int32_t x, int32_t y, int32_t placement, uint8_t* target);
