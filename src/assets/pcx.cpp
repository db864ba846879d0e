// PCX reader placeholder: every load yields a black 320x200 picture with a grey ramp palette.
#include "assets/pcx.h"

#include <cstdlib>

Picture* effect_picture = nullptr;
Picture* backdrop_picture = nullptr;
Picture* slideshow_background = nullptr;

Picture* load_picture(const char*, int32_t, int32_t) {
    auto* p = static_cast<Picture*>(std::calloc(1, sizeof(Picture)));
    p->version = 5;
    p->width = 320;
    p->height = 200;
    p->pixels = static_cast<uint8_t*>(std::calloc(65536, 1));
    p->palette = static_cast<Palette*>(std::calloc(1, sizeof(Palette)));
    for (int i = 0; i < 768; ++i) p->palette->rgb[i] = static_cast<uint8_t>((i / 3) >> 2);
    return p;
}

Picture* load_picture_row(const DataRow& row) { return load_picture(DATA_FILE_NAME, row.start, row.end); }
