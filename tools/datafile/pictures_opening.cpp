// Opening pictures (placeholders until the opening's own pictures land).
#include "datafile/image.h"

namespace content {
Image opening_picture(int) {
    Image im(320, 200);
    im.ramp(0, 255, {0, 0, 0}, {255, 255, 255});
    return im;
}
} // namespace content
