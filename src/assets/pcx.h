// The PCX picture reader and the shared picture slots.
#pragma once
#include "assets/data_file.h"
#include "screen/screen.h"

#include <cstdint>

// A decoded PCX picture. `palette` only for version 5 (components already 0..63).
// `pixels` holds width x height bytes, and at least 65,536 zero-filled bytes, so that a
// 320x200 frame copy or a 256x256 texture read from a smaller picture stays in bounds.
struct Picture {
    uint8_t version;
    int32_t width;
    int32_t height;
    Palette* palette;
    uint8_t* pixels;
};

// Decodes the PCX at [start, end) of the file; null after printing the loader's message.
Picture* load_picture(const char* file_name, int32_t start, int32_t end);
// The same for a data-file row of "zelkmirl.dat".
Picture* load_picture_row(const DataRow& row);

// A picture whose palette a scene uploads must carry one (PCX version 5): otherwise prints
// "zelkmirl.dat: <ROW> has no palette (needs PCX version 5)" on stderr and returns false.
bool picture_has_palette(const Picture* picture, const DataRow& row);

extern Picture* effect_picture;
extern Picture* backdrop_picture;
extern Picture* slideshow_background;
