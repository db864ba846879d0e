// The frame dumper: every frame the show copies to the display as an indexed PNG, and an index.
#include "platform/display/shown_picture.h"
#include "platform/machine/clock.h"
#include "platform/machine/sinks.h"
#include "platform/machine/system.h"
#include "platform/machine/text_screen.h"
#include "platform/machine/trace.h"
#include "platform/machine/video.h"
#include "platform/recording/png_writer.h"
#include "platform/recording/recorder_worker.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
namespace {

// Saves each copied frame as a PNG and adds a line for it to an index. frame_copied takes a copy
// of the picture, queues it as a DumpJob and writes the index line itself; the worker's callback,
// write, makes the PNG and leaves any error in fields under a mutex. The next frame or the
// shutdown picks that error up. Shutdown finishes the queue, adds the text screen if the run ended
// on one, and closes the index.
struct DumpJob {
    std::string path;
    std::unique_ptr<std::array<uint8_t, VIDEO_BYTES + 768>> picture; // pixels, then the DAC
    std::unique_ptr<std::array<uint8_t, VIDEO_BYTES * 3>> rgb;       // or the filtered picture
};

// Drops the result of fclose, which is why shutdown releases the index and closes it by hand.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

class FrameDumpSink final : public DisplaySink {
  public:
    FrameDumpSink(std::string dir, std::unique_ptr<std::FILE, FileCloser> index)
        : dir_(std::move(dir)), index_(std::move(index)),
          writer_(32, std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4),
                  [this](DumpJob& job) { return write(job); }) {}

    ~FrameDumpSink() override { shutdown(); }

    void frame_copied(uint64_t frame_number) override {
        if (closed_) return;
        // Frames are written behind the show's back, so an earlier frame's failure is noticed
        // here.
        check_failure();
        char name[32];
        // Six digits with leading zeros keep the names in frame order: frame 42 is
        // frame-000042.png.
        std::snprintf(name, sizeof name, "frame-%06llu.png",
                      static_cast<unsigned long long>(frame_number));
        DumpJob job{dir_ + "/" + name, nullptr, nullptr};
        if (display_filter_on() && bios_current_mode() == VIDEO_MODE_GRAPHICS) {
            job.rgb =
                std::make_unique<std::array<uint8_t, VIDEO_BYTES * 3>>(shown_rgb(clock_now()));
        } else {
            job.picture = std::make_unique<std::array<uint8_t, VIDEO_BYTES + 768>>();
            // A copy, because the show goes on drawing into video_memory while the job waits.
            std::memcpy(job.picture->data(), video_memory, VIDEO_BYTES);
            std::memcpy(job.picture->data() + VIDEO_BYTES, dac, 768);
        }
        writer_.push(std::move(job));
        const char* scene = current_scene();
        // Written here and not by the worker, so the lines follow frame order even if the PNGs are
        // finished in another.
        if (std::fprintf(index_.get(), "%llu\t%.6f\t%u\t%u\t%s\n",
                         static_cast<unsigned long long>(frame_number), clock_now() / 1e9,
                         traced_position(), traced_row(), *scene ? scene : "-") < 0)
            fail("the frame index " + index_path() + reason_text(errno));
    }

    void shutdown() override {
        if (closed_) return;
        // Set first, so the destructor's call after an explicit shutdown returns at once.
        closed_ = true;
        // Finished before failed() is asked, so that the last queued frames count too.
        writer_.finish();
        // The run ended on the text screen: one picture of it, as it stands, cursor shown.
        if (!writer_.failed() && text_screen_final()) {
            auto pixels = std::make_unique<std::array<uint8_t, TEXT_PIXELS>>();
            text_screen_render(text_screen(), true, *pixels);
            std::string path = dir_ + "/text-screen.png";
            if (!write_indexed_png(path, *pixels, TEXT_WIDTH, TEXT_HEIGHT, text_palette(),
                                   TEXT_PIXEL_ASPECT))
                output_failed("zelkmirl: cannot write the frame " + path + reason_text(errno));
        }
        // The index is written to its end and closed: a dump that failed at its end fails the
        // run as one that failed sooner does.
        int index_error = std::fflush(index_.get()) != 0 || std::ferror(index_.get()) ? errno : 0;
        // release() gives up ownership, so FileCloser cannot close the file a second time. An
        // error from the flush is kept over one from closing, and EIO stands in where errno is 0.
        if (std::fclose(index_.release()) != 0 && !index_error) index_error = errno ? errno : EIO;
        // One message at most: a lost frame goes before a broken index.
        if (writer_.failed())
            output_failed("zelkmirl: cannot write the frame " + failed_path() + failed_reason());
        else if (index_error)
            output_failed("zelkmirl: cannot write the frame index " + index_path() +
                          reason_text(index_error));
    }

  private:
    bool write(const DumpJob& job) {
        if (job.rgb) {
            if (write_rgb_png(job.path, *job.rgb, VIDEO_WIDTH, VIDEO_HEIGHT, true)) return true;
        } else {
            // Both spans look into the one array: bytes 0 to 63999 are pixels, the next 768 the
            // palette.
            std::span<const uint8_t> pixels(job.picture->data(), VIDEO_BYTES);
            std::span<const uint8_t, 768> palette(job.picture->data() + VIDEO_BYTES, 768);
            if (write_indexed_png(job.path, pixels, VIDEO_WIDTH, VIDEO_HEIGHT, palette, true))
                return true;
        }
        // Read before anything else is called, as even taking the lock might change errno.
        int error = errno;
        std::lock_guard lock(failed_mutex_);
        failed_path_ = job.path;
        failed_error_ = error;
        return false;
    }

    std::string failed_path() {
        std::lock_guard lock(failed_mutex_);
        return failed_path_;
    }
    std::string failed_reason() {
        std::lock_guard lock(failed_mutex_);
        return reason_text(failed_error_);
    }
    std::string index_path() const { return dir_ + "/index.txt"; }

    // A frame that cannot be written (a full disk) ends the run: a dump with holes is no dump.
    void check_failure() {
        if (writer_.failed()) fail("the frame " + failed_path() + failed_reason());
    }

    // `what` names the file: "the frame ..." or "the frame index ...".
    [[noreturn]] void fail(const std::string& what) {
        // Marks the sink closed before index_ is let go, so a later shutdown does not use the null
        // index.
        closed_ = true;
        writer_.finish();
        index_.reset();
        output_failed("zelkmirl: cannot write " + what);
        program_exit(2);
    }

    std::string dir_;
    std::unique_ptr<std::FILE, FileCloser> index_;
    std::mutex failed_mutex_;
    std::string failed_path_;
    int failed_error_ = 0;
    // Declared after the fields write() uses: members are destroyed in reverse order, so the
    // worker goes before the mutex and the strings its callback needs.
    BoundedWorker<DumpJob> writer_;
    bool closed_ = false;
};

} // namespace

std::shared_ptr<DisplaySink> make_frame_dump_sink(const Options& o) {
    std::error_code error;
    // With an error_code this does not throw, and a folder that exists already is no error.
    std::filesystem::create_directories(o.frames, error);
    std::unique_ptr<std::FILE, FileCloser> index;
    if (!error) {
        // Opening the index now also shows, before the first frame, whether the folder can be
        // written to.
        index.reset(std::fopen((o.frames + "/index.txt").c_str(), "wb"));
        // Puts errno into the same error object, so one message below serves both failures.
        if (!index) error = std::error_code(errno, std::generic_category());
    }
    if (!index) {
        std::fprintf(stderr, "zelkmirl: cannot write frames into the folder %s: %s\n",
                     o.frames.c_str(), error.message().c_str());
        return nullptr;
    }
    std::fprintf(index.get(), "# frame\ttime_s\tposition\trow\tscene\n");
    return std::make_shared<FrameDumpSink>(o.frames, std::move(index));
}

} // namespace platform
