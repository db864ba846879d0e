// Indexed PNG writer on libpng.
#include "platform/recording/png_writer.h"

#include "platform/machine/display.h"

#include <array>
#include <csetjmp>
#include <cstdio>
#include <png.h>

namespace platform {
namespace {

// Writes pictures as PNG files through libpng, indexed or RGB, and reports failure by returning
// false. Both kinds check the sizes, open a File, set up a PngWrite and share write_rows, which
// takes a null palette to mean RGB. File and PngWrite release what they hold in their destructors,
// so each early return cleans up. libpng's errors jump back into write_rows, and the last check is
// the closing of the file.
class File {
  public:
    explicit File(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {}
    ~File() {
        // Reached with an open file when a write was given up; the result no longer matters then.
        if (f_) std::fclose(f_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    std::FILE* get() const { return f_; }
    // Closes now and reports whether everything reached the file.
    bool close() {
        std::FILE* f = f_;
        // Cleared before closing, so the destructor does not close the file again.
        f_ = nullptr;
        // Buffered bytes may reach the disk only now, so a full disk can show here first.
        return f && std::fclose(f) == 0;
    }

  private:
    std::FILE* f_;
};

// Failures are reported by the return value, not on stderr.
[[noreturn]] void quiet_error(png_structp png, png_const_charp) {
    // libpng requires that an error handler does not return; this jumps to the setjmp in
    // write_rows, which then sees 1.
    png_longjmp(png, 1);
}
void quiet_warning(png_structp, png_const_charp) {}

class PngWrite {
  public:
    PngWrite() {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
        if (png_) info_ = png_create_info_struct(png_);
    }
    // Also runs when creation failed halfway: libpng accepts a null png_ here, and the info
    // pointer is passed just if there is one.
    ~PngWrite() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
    PngWrite(const PngWrite&) = delete;
    PngWrite& operator=(const PngWrite&) = delete;
    bool ok() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

  private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// The libpng calls proper; libpng reports errors by longjmp, so nothing here owns a resource.
// `palette` null: RGB rows, 3 bytes a pixel.
bool write_rows(PngWrite& w, std::FILE* f, const uint8_t* pixels, int width, int height,
                const png_color* palette, PixelAspect aspect) {
    // Returns 0 when first called and 1 after an error in a libpng call below. It has to run
    // before those calls, or the jump would have no target.
    if (setjmp(png_jmpbuf(w.png()))) return false;
    png_init_io(w.png(), f);
    png_set_IHDR(w.png(), w.info(), static_cast<png_uint_32>(width),
                 static_cast<png_uint_32>(height), 8,
                 palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) png_set_PLTE(w.png(), w.info(), palette, 256);
    const size_t row_bytes = static_cast<size_t>(width) * (palette ? 1 : 3);
    // Square pixels need no chunk. {6, 5} means 6 pixels per unit across and 5 down, so 320x200
    // shows as 320 * 5 by 200 * 6, that is 1600:1200 or 4:3.
    if (aspect.across != aspect.down)
        png_set_pHYs(w.png(), w.info(), aspect.across, aspect.down, PNG_RESOLUTION_UNKNOWN);
    png_write_info(w.png(), w.info());
    for (int y = 0; y < height; ++y)
        png_write_row(w.png(), pixels + static_cast<size_t>(y) * row_bytes);
    png_write_end(w.png(), nullptr);
    return true;
}

} // namespace

bool write_indexed_png(const std::string& path, std::span<const uint8_t> pixels, int width,
                       int height, std::span<const uint8_t, 768> dac6, bool pixel_aspect_5_6) {
    // false gives the default {1, 1}, which writes no pHYs chunk.
    return write_indexed_png(path, pixels, width, height, dac6,
                             pixel_aspect_5_6 ? PixelAspect{6, 5} : PixelAspect{});
}

bool write_indexed_png(const std::string& path, std::span<const uint8_t> pixels, int width,
                       int height, std::span<const uint8_t, 768> dac6, PixelAspect aspect) {
    // Checked before the file is opened, so bad arguments leave an existing file alone. The signs
    // come first, as a negative size would turn into a huge size_t; a buffer larger than needed is
    // accepted.
    if (width <= 0 || height <= 0 ||
        pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
        return false;
    std::array<png_color, 256> palette{};
    for (size_t i = 0; i < 256; ++i)
        palette[i] = {dac_to_8bit(dac6[i * 3] & 63), dac_to_8bit(dac6[i * 3 + 1] & 63),
                      dac_to_8bit(dac6[i * 3 + 2] & 63)};
    // Declared before the PngWrite, so on an early return libpng's structures go before the stream
    // they write to.
    File file(path);
    if (!file.get()) return false;
    PngWrite w;
    if (!w.ok()) return false;
    if (!write_rows(w, file.get(), pixels.data(), width, height, palette.data(), aspect))
        return false;
    // Success means that closing worked too, not just the libpng calls.
    return file.close();
}

bool write_rgb_png(const std::string& path, std::span<const uint8_t> rgb, int width, int height,
                   bool pixel_aspect_5_6) {
    // Three bytes a pixel: 320x200 needs at least 192000.
    if (width <= 0 || height <= 0 ||
        rgb.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
        return false;
    File file(path);
    if (!file.get()) return false;
    PngWrite w;
    if (!w.ok()) return false;
    if (!write_rows(w, file.get(), rgb.data(), width, height, nullptr,
                    pixel_aspect_5_6 ? PixelAspect{6, 5} : PixelAspect{}))
        return false;
    return file.close();
}

} // namespace platform
