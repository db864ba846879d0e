// zelkmirl-mkdata: writes the show's data file; --png DIR also saves every picture to look at.
#include "datafile/builder.h"
#include "datafile/png_dump.h"
#include "datafile/preview.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// Turns the command line into one build. The data file is built in memory and written first; the
// size report, PNGs and previews follow from the same list of built pictures. Helpers report
// failure by throwing, and main turns that into a message and exit code 1, while a bad command
// line gives 2.
int usage() {
    std::fprintf(stderr, "usage: zelkmirl-mkdata [--png DIR] [--sizes] OUTPUT\n");
    return 2;
}

// The slideshow's last picture: the background with the four sprites drawn where the scene
// draws them (0 transparent), to judge the collage as a whole.
content::Image slideshow_preview(const std::vector<content::BuiltPicture>& built) {
    // Rows are matched by start offset, not label. The reference points into built, so built must
    // outlive its use.
    auto find = [&](const DataRow& row) -> const content::Image& {
        for (const auto& b : built)
            if (b.row.start == row.start) return b.image;
        throw std::runtime_error(std::string("no picture for ") + row.label);
    };
    // A copy, so plotting sprites leaves the built background untouched.
    content::Image frame = find(SLIDE_BACKGROUND);
    const struct {
        const DataRow& row;
        int x, y;
    } placed[] = {{SLIDE_SPRITE_1, 10, 10},
                  {SLIDE_SPRITE_2, 80, 55},
                  {SLIDE_SPRITE_3, 200, 30},
                  {SLIDE_SPRITE_4, 120, 100}};
    // Later sprites cover earlier ones, and plot clips at the frame's edges. Only indices are
    // copied, so sprites show in the background's palette.
    for (const auto& p : placed) {
        const content::Image& sprite = find(p.row);
        for (int y = 0; y < sprite.height; ++y)
            for (int x = 0; x < sprite.width; ++x)
                if (sprite.at(x, y)) frame.plot(p.x + x, p.y + y, sprite.at(x, y));
    }
    return frame;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error shows in the check below.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    std::string png_dir, output;
    bool sizes = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // As the last argument, --png has no directory and falls through to the usage error.
        if (a == "--png" && i + 1 < argc)
            png_dir = argv[++i];
        else if (a == "--sizes")
            sizes = true;
        else if (a.starts_with("--") || !output.empty())
            return usage();
        else
            output = a;
    }
    if (output.empty()) return usage();
    try {
        std::vector<content::BuiltPicture> built;
        // The build finishes before write_file truncates the output, so a build that throws leaves
        // an existing file alone.
        write_file(output, content::build_data_file(&built));
        for (const auto& b : built) {
            if (sizes)
                std::printf("%-16s %3dx%-3d %7zu of %7zu bytes, reduced %d\n", b.row.label,
                            b.image.width, b.image.height, b.encoded, content::row_bytes(b.row),
                            b.level);
            if (!png_dir.empty()) content::write_png(b.image, png_dir + "/" + b.row.label + ".png");
        }
        if (sizes) content::print_object_sizes();
        if (!png_dir.empty())
            content::write_png(slideshow_preview(built), png_dir + "/slideshow.png");
        if (!png_dir.empty()) content::write_object_previews(built, png_dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelkmirl-mkdata: %s\n", e.what());
        return 1;
    }
    return 0;
}
