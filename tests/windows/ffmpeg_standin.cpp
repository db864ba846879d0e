// A stand-in for ffmpeg in the recorder's checks: reads the pipes it is given ("-i pipe:N") as
// ffmpeg would, both at once, and writes what it got into the output file ("file:NAME", the last
// argument): its arguments, then a checksum of every video frame and of every second of sound.
// The same source builds for Linux and for Windows, so the two recorders' bytes can be compared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Input {
    int fd = -1;
    size_t unit = 0; // bytes per checksum: one frame, or one second of sound
    std::vector<uint64_t> sums;
    uint64_t bytes = 0;
    bool failed = false;
};

uint64_t fnv1a(const std::vector<unsigned char>& data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

void drain(Input& in) {
    std::vector<unsigned char> unit(in.unit);
    size_t have = 0;
    for (;;) {
        auto n = read(in.fd, unit.data() + have, static_cast<unsigned>(in.unit - have));
        if (n < 0) {
            in.failed = true;
            return;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
        in.bytes += static_cast<uint64_t>(n);
        if (have == in.unit) {
            in.sums.push_back(fnv1a(unit, have));
            have = 0;
        }
    }
    if (have > 0) in.sums.push_back(fnv1a(unit, have));
}

size_t frame_bytes(const std::string& format, int w, int h) {
    size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (format == "pal8") return pixels + 1024;
    if (format == "yuv420p") return pixels + 2 * (pixels / 4);
    return 4 * pixels; // bgr0
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<Input> inputs;
    std::string format = "bgr0";
    int w = 320, h = 200;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-pix_fmt") format = args[i + 1];
        if (args[i] == "-video_size") std::sscanf(args[i + 1].c_str(), "%dx%d", &w, &h);
        if (args[i] == "-i" && args[i + 1].rfind("pipe:", 0) == 0) {
            Input in;
            in.fd = std::atoi(args[i + 1].c_str() + 5);
            // The first input is the picture, the second the sound (44,100 stereo floats).
            in.unit = inputs.empty() ? frame_bytes(format, w, h) : 44100 * 8;
            inputs.push_back(in);
        }
    }
    if (args.empty() || args.back().rfind("file:", 0) != 0) {
        std::fprintf(stderr, "ffmpeg stand-in: no output file\n");
        return 1;
    }
    std::vector<std::thread> readers;
    for (auto& in : inputs) readers.emplace_back([&in] { drain(in); });
    for (auto& t : readers) t.join();

    std::FILE* out = std::fopen(args.back().c_str() + 5, "wb");
    if (!out) return 1;
    for (const auto& a : args) std::fprintf(out, "%s\n", a.c_str());
    for (const auto& in : inputs) {
        std::fprintf(out, "pipe:%d %llu bytes%s\n", in.fd,
                     static_cast<unsigned long long>(in.bytes), in.failed ? " (read failed)" : "");
        for (uint64_t s : in.sums)
            std::fprintf(out, "%016llx\n", static_cast<unsigned long long>(s));
    }
    return std::fclose(out) == 0 && !inputs.empty() ? 0 : 1;
}
