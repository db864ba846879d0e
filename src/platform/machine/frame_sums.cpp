// The frame sums: one line per frame the show copies to the display, with a checksum of what a
// frame dump's PNG would hold (the pixel indices, then the DAC), so two runs (two machines, two
// builds) compare frame by frame without writing a picture.
#include "platform/machine/frame_sums.h"

#include "platform/display/shown_picture.h"
#include "platform/machine/clock.h"
#include "platform/machine/system.h"
#include "platform/machine/video.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace platform {

uint32_t frame_sum(std::span<const uint8_t> pixels, std::span<const uint8_t> dac_bytes) {
    uint32_t h = 2166136261u; // FNV-1a, 32 bits
    for (uint8_t b : pixels) h = (h ^ b) * 16777619u;
    for (uint8_t b : dac_bytes) h = (h ^ b) * 16777619u;
    return h;
}

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

class FrameSumsSink final : public DisplaySink {
  public:
    FrameSumsSink(std::string path, std::unique_ptr<std::FILE, FileCloser> file)
        : path_(std::move(path)), file_(std::move(file)) {}

    void frame_copied(uint64_t frame_number) override {
        if (!file_) return;
        // Through the display's filters a frame dump holds RGB: so do the sums then.
        uint32_t sum = display_filter_on() && bios_current_mode() == VIDEO_MODE_GRAPHICS
                           ? frame_sum(shown_rgb(clock_now()), {})
                           : frame_sum(video_memory, dac);
        if (std::fprintf(file_.get(), "%llu\t%08x\n", static_cast<unsigned long long>(frame_number),
                         sum) < 0)
            fail();
    }

    void shutdown() override {
        if (!file_) return;
        if (std::fflush(file_.get()) != 0 || std::ferror(file_.get())) return fail();
        if (std::fclose(file_.release()) != 0) fail();
    }

  private:
    // Sums with a hole are no sums: a write that fails (a full disk), even the last one, ends
    // the run with status 2.
    void fail() {
        int error = errno;
        file_.reset();
        remove_if_empty(path_);
        output_failed("zelkmirl: cannot write the frame sums " + path_ + reason_text(error));
    }

    std::string path_;
    std::unique_ptr<std::FILE, FileCloser> file_;
};

} // namespace

std::shared_ptr<DisplaySink> make_frame_sums_sink(const Options& o) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(o.frame_sums.c_str(), "wb"));
    if (!file) {
        std::fprintf(stderr, "zelkmirl: cannot write the frame sums %s%s\n", o.frame_sums.c_str(),
                     reason_text(errno).c_str());
        return nullptr;
    }
    std::fprintf(file.get(), "# frame\tfnv1a of the pixels, then the DAC\n");
    return std::make_shared<FrameSumsSink>(o.frame_sums, std::move(file));
}

} // namespace platform
