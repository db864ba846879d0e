// Indexed PNG of a content picture (libpng).
#include "datafile/png_dump.h"

#include <cstdio>
#include <memory>
#include <png.h>
#include <stdexcept>
#include <vector>

namespace content {

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// One libpng write struct and its info struct.
class PngWriter {
  public:
    PngWriter() {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png_) info_ = png_create_info_struct(png_);
        if (!png_ || !info_) {
            // The destructor does not run when a constructor throws, so whatever was created is
            // released here; a null info_ is accepted.
            png_destroy_write_struct(&png_, &info_);
            throw std::runtime_error("libpng cannot start");
        }
    }
    ~PngWriter() { png_destroy_write_struct(&png_, &info_); }
    // A copy would destroy the same structs twice.
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    png_structp png() { return png_; }
    png_infop info() { return info_; }

  private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// libpng reports errors by longjmp; kept out of the function that owns C++ objects.
bool write_rows(PngWriter& w, std::FILE* file, const Image& image, png_colorp colours,
                png_bytepp rows) {
    // Returns 0 when first called; a later libpng error jumps back here with a nonzero value. It
    // must precede the calls it guards.
    if (setjmp(png_jmpbuf(w.png()))) return false;
    png_init_io(w.png(), file);
    png_set_IHDR(w.png(), w.info(), static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(w.png(), w.info(), colours, 256);
    // Writes the header and palette set above, so both must be set by now.
    png_write_info(w.png(), w.info());
    png_write_image(w.png(), rows);
    png_write_end(w.png(), w.info());
    return true;
}

} // namespace

void write_png(const Image& image, const std::string& path) {
    // Declared before the writer, so it is destroyed after it, and also closes when something
    // below throws.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot write " + path);
    std::vector<png_color> colours(256);
    // The palette is flat, three bytes per colour: colour 5 sits at bytes 15 to 17.
    for (size_t i = 0; i < 256; ++i)
        colours[i] = {image.palette[i * 3], image.palette[i * 3 + 1], image.palette[i * 3 + 2]};
    // libpng takes pointers to non-const rows, while the image is const, hence the copy. The row
    // pointers lead into it, so it must not be resized afterwards.
    std::vector<uint8_t> pixels = image.pixels;
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.data() + y * image.width;
    PngWriter writer;
    if (!write_rows(writer, file.get(), image, colours.data(), rows.data()))
        throw std::runtime_error("cannot write " + path);
}

} // namespace content
