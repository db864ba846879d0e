// Disc pictures (placeholders until the disc scene's own pictures land).
#include "datafile/image.h"

namespace content {
Image disc_background() {
    Image im(320, 200);
    im.ramp(0, 255, {0, 0, 0}, {255, 128, 0});
    return im;
}
Image disc_texture() {
    Image im(256, 256);
    im.ramp(0, 255, {0, 0, 0}, {255, 128, 0});
    return im;
}
} // namespace content
