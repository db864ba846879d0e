// libFuzzer target for the PCX reader: any bytes, any range, never a read or write out of bounds.
#include "assets/pcx.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // The first four bytes choose the range; the rest is the file.
    int32_t start = data[0] | (data[1] << 8);
    int32_t end = start + (data[2] | (data[3] << 8));
    static const std::string path = "/tmp/zelkmirl-pcx-fuzz-" + std::to_string(::getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 4, 1, size - 4, f);
    std::fclose(f);
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (Picture* p = load_picture(path.c_str(), start, end)) {
        // Every consumer may read a whole 320x200 frame or a 256x256 texture.
        volatile uint8_t sum = 0;
        for (int i = 0; i < 65536; ++i) sum = static_cast<uint8_t>(sum + p->pixels[i]);
        std::free(p->pixels);
        std::free(p->palette);
        std::free(p);
    }
    return 0;
}
