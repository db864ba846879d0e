// The recorder: the display sampled at every frame-clock tick and the rendered sound, into ffmpeg.
#include "platform/audio/audio.h"
#include "platform/machine/clock.h"
#include "platform/machine/sinks.h"
#include "platform/machine/system.h"
#include "platform/machine/trace.h"
#include "platform/machine/video.h"
#include "platform/recording/recorder_encoder.h"
#include "platform/recording/recorder_progress.h"
#include "platform/recording/recorder_worker.h"
#include "platform/recording/scaler.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// What the display holds at one tick: video memory, DAC and whether it shows graphics at all.
struct Snapshot {
    std::array<uint8_t, VIDEO_BYTES> pixels{};
    std::array<uint8_t, 768> dac{};
    bool graphics = false;

    bool same_as_display() const {
        bool now_graphics = bios_current_mode() == VIDEO_MODE_GRAPHICS;
        if (now_graphics != graphics) return false;
        if (!graphics) return true;
        return std::memcmp(pixels.data(), video_memory, pixels.size()) == 0 &&
               std::memcmp(dac.data(), ::dac, dac.size()) == 0;
    }
    void take() {
        graphics = bios_current_mode() == VIDEO_MODE_GRAPHICS;
        std::memcpy(pixels.data(), video_memory, pixels.size());
        std::memcpy(dac.data(), ::dac, dac.size());
    }
};

// Video frames in order: the last picture `repeat_last` more times, then a new picture (when
// there is one) `count` times.
struct VideoJob {
    int64_t repeat_last = 0;
    std::shared_ptr<const Snapshot> picture;
    int64_t count = 0;
};

// Scales pictures and writes them into the video pipe (its own thread).
class VideoWriter {
  public:
    VideoWriter(FileDescriptor pipe, Size frame)
        : pipe_(std::move(pipe)), scaler_(frame), frame_(scaler_.pixel_count()) {}

    bool write(const VideoJob& job) {
        if (!repeat(job.repeat_last)) return false;
        if (!job.picture) return true;
        PaletteLut lut{}; // text mode shows black
        if (job.picture->graphics) lut = palette_lut(job.picture->dac);
        scaler_.scale(job.picture->pixels, lut, frame_);
        return repeat(job.count);
    }
    void close() { pipe_.close(); }

  private:
    bool repeat(int64_t times) {
        std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(frame_.data()),
                                     frame_.size() * sizeof frame_[0]);
        for (int64_t i = 0; i < times; ++i)
            if (!write_all(pipe_.get(), raw)) return false;
        return true;
    }

    FileDescriptor pipe_;
    FrameScaler scaler_;
    std::vector<uint32_t> frame_;
};

constexpr size_t AUDIO_CHUNK_FRAMES = 4096; // about 93 ms of sound per hand-off

class RecorderSink final : public DisplaySink {
  public:
    RecorderSink(std::string path, double frame_hz, Size frame, Pipe video, Pipe audio,
                 FileDescriptor errors, ChildProcess encoder)
        : path_(std::move(path)), frame_hz_(frame_hz), encoder_(std::move(encoder)),
          audio_pipe_(std::move(audio.write)),
          video_writer_(std::make_unique<VideoWriter>(std::move(video.write), frame)),
          video_(16, 1, [this](VideoJob& job) { return video_writer_->write(job); }),
          audio_(64, 1,
                 [this](std::vector<float>& chunk) {
                     std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(chunk.data()),
                                                  chunk.size() * sizeof(float));
                     return write_all(audio_pipe_.get(), raw);
                 }),
          progress_(::isatty(STDERR_FILENO) == 1), wall_start_(std::chrono::steady_clock::now()) {
        audio_chunk_.reserve(2 * AUDIO_CHUNK_FRAMES);
        watcher_ = std::thread([this, fd = std::move(errors)]() mutable { watch(std::move(fd)); });
    }

    ~RecorderSink() override { shutdown(); }

    void mode_changed(int mode) override {
        if (mode != VIDEO_MODE_GRAPHICS) clear_progress();
    }

    // Every tick in (from, to] shows the display as it stands before time moves on (tick 0 is
    // taken with the first advance).
    void advance(Nanos /*from*/, Nanos to) {
        if (closed_ || stopping_) return;
        int64_t ticks = 0;
        while (tick_time(next_tick_) <= to) {
            ++next_tick_;
            ++ticks;
        }
        if (ticks > 0) emit(ticks);
        check_failure();
        show_progress(to);
    }

    void audio(const float* samples, size_t frames) {
        if (closed_ || stopping_) return;
        audio_chunk_.insert(audio_chunk_.end(), samples, samples + 2 * frames);
        audio_frames_ += frames;
        if (audio_chunk_.size() >= 2 * AUDIO_CHUNK_FRAMES) flush_audio();
    }

    void shutdown() override {
        if (closed_) return;
        Nanos end = clock_now();
        final_progress(end);
        if (!stopping_) {
            // The sound runs to the end of the picture even when no module was playing.
            uint64_t due =
                (static_cast<uint64_t>(end) / 1'000'000'000) * AUDIO_RATE +
                (static_cast<uint64_t>(end) % 1'000'000'000) * AUDIO_RATE / 1'000'000'000;
            if (audio_frames_ < due) {
                audio_chunk_.resize(audio_chunk_.size() + 2 * (due - audio_frames_), 0.0f);
                audio_frames_ = due;
            }
            flush_audio();
            if (pending_repeats_ > 0) video_.push(VideoJob{pending_repeats_, nullptr, 0});
        }
        closed_ = true;
        video_.finish();
        video_writer_->close();
        audio_.finish();
        audio_pipe_.close();
        if (watcher_.joinable()) watcher_.join();
        int status = encoder_.wait();
        if (stopping_) return;
        if (status != 0 || encoder_failed_)
            output_failed("zelkmirl: ffmpeg could not finish the video file " + path_ + reason());
    }

  private:
    Nanos tick_time(int64_t k) const {
        return static_cast<Nanos>(std::ceil(static_cast<double>(k) * 1e9 / frame_hz_));
    }

    // An unchanged display costs no copy and never holds the show up: its repeats wait for
    // room in the queue (ffmpeg may be reading the other pipe).
    void emit(int64_t ticks) {
        if (last_ && last_->same_as_display()) {
            VideoJob job{pending_repeats_ + ticks, nullptr, 0};
            if (video_.try_push(job))
                pending_repeats_ = 0;
            else
                pending_repeats_ += ticks;
            return;
        }
        auto picture = std::make_shared<Snapshot>();
        picture->take();
        last_ = picture;
        video_.push(VideoJob{pending_repeats_, std::move(picture), ticks});
        pending_repeats_ = 0;
    }

    void flush_audio() {
        if (audio_chunk_.empty()) return;
        audio_.push(std::move(audio_chunk_));
        audio_chunk_ = {};
        audio_chunk_.reserve(2 * AUDIO_CHUNK_FRAMES);
    }

    // ffmpeg speaks only of errors (a full disk, a vanished folder); one that has said something
    // and still holds its pipes after a while is stuck and is ended, so nothing waits on it.
    void watch(FileDescriptor errors) {
        char buffer[512];
        for (;;) {
            pollfd p{errors.get(), POLLIN, 0};
            int ready = ::poll(&p, 1, encoder_failed_ ? 2000 : -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) break;
            if (ready == 0) {
                encoder_.kill();
                continue;
            }
            ssize_t n = ::read(errors.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::lock_guard lock(said_mutex_);
            said_.append(buffer, static_cast<size_t>(n));
            encoder_failed_ = true;
        }
    }

    // What ffmpeg said first, without its own prefixes: " (No space left on device)".
    std::string reason() {
        std::lock_guard lock(said_mutex_);
        std::string line = said_.substr(0, said_.find('\n'));
        auto colon = line.rfind(": ");
        if (colon != std::string::npos) line = line.substr(colon + 2);
        return line.empty() ? "" : " (" + line + ")";
    }

    // A broken pipe or an error from ffmpeg ends the run; what was recorded so far is kept.
    void check_failure() {
        if (!video_.failed() && !audio_.failed() && !encoder_failed_) return;
        stopping_ = true;
        clear_progress();
        output_failed("zelkmirl: ffmpeg stopped" + reason() + "; the video file " + path_ +
                      " is incomplete");
        program_exit(2);
    }

    // The line shows only over graphics: the show's own messages and credits are printed in
    // text mode, and must start on a clean line.
    void show_progress(Nanos show_time) {
        if (!progress_ || bios_current_mode() != VIDEO_MODE_GRAPHICS) return;
        auto now = std::chrono::steady_clock::now();
        if (progress_visible_ && now - last_progress_ < std::chrono::milliseconds(200)) return;
        last_progress_ = now;
        std::fprintf(stderr, "\r%-78s", progress_line(show_time, now).c_str());
        std::fflush(stderr);
        progress_visible_ = progress_shown_ = true;
    }

    void clear_progress() {
        if (!progress_visible_) return;
        std::fprintf(stderr, "\r%78s\r", "");
        std::fflush(stderr);
        progress_visible_ = false;
    }

    // The last word, on its own line, after whatever the show printed.
    void final_progress(Nanos show_time) {
        if (!progress_shown_) return;
        clear_progress();
        std::fprintf(stderr, "%s\n",
                     progress_line(show_time, std::chrono::steady_clock::now()).c_str());
    }

    std::string progress_line(Nanos show_time, std::chrono::steady_clock::time_point now) const {
        double wall = std::chrono::duration<double>(now - wall_start_).count();
        return progress_text(current_scene(), show_time, wall);
    }

    std::string path_;
    double frame_hz_;
    ChildProcess encoder_;
    FileDescriptor audio_pipe_;
    std::unique_ptr<VideoWriter> video_writer_;
    BoundedWorker<VideoJob> video_;
    BoundedWorker<std::vector<float>> audio_;
    std::shared_ptr<const Snapshot> last_;
    int64_t next_tick_ = 0, pending_repeats_ = 0;
    std::vector<float> audio_chunk_;
    uint64_t audio_frames_ = 0;
    bool closed_ = false, stopping_ = false;
    std::thread watcher_;
    std::atomic<bool> encoder_failed_{false};
    std::mutex said_mutex_;
    std::string said_;
    bool progress_, progress_visible_ = false, progress_shown_ = false;
    std::chrono::steady_clock::time_point wall_start_, last_progress_{};
};

// The file can be made where it is asked for (ffmpeg replaces it later).
bool can_create(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace

std::shared_ptr<DisplaySink> make_recorder_sink(const Options& o) {
    auto codec = record_codec_for(o.record);
    if (!codec) {
        std::fprintf(stderr, "zelkmirl: --record wants a file name ending in .mkv (lossless) or "
                             ".mp4 (H.264)\n");
        return nullptr;
    }
    if (!can_create(o.record)) {
        std::fprintf(stderr, "zelkmirl: cannot write the video file %s\n", o.record.c_str());
        return nullptr;
    }
    // With --fps 0 the show never waits for the display; the film still runs at the VGA rate.
    double hz = clock_frame_rate() > 0 ? clock_frame_rate() : VGA_REFRESH_HZ;
    Size target{o.record_width, o.record_height};
    Size frame = whole_multiple_cover(target);
    try {
        Pipe video = make_pipe(), audio = make_pipe(), errors = make_pipe();
        // Bigger pipes mean fewer switches between the show and the encoder; best effort.
        ::fcntl(video.write.get(), F_SETPIPE_SZ, 1 << 20);
        EncoderSettings settings{o.record, *codec, frame, target, hz, 3, 4};
        int error = 0;
        auto encoder =
            ChildProcess::spawn("ffmpeg", encoder_arguments(settings),
                                {video.read.get(), audio.read.get()}, &error, errors.write.get());
        if (!encoder) {
            if (error == ENOENT)
                std::fprintf(stderr, "zelkmirl: recording needs the ffmpeg program: install the "
                                     "Debian package ffmpeg\n");
            else
                std::fprintf(stderr, "zelkmirl: cannot start ffmpeg: %s\n", std::strerror(error));
            return nullptr;
        }
        video.read.close();
        audio.read.close();
        errors.write.close();
        // A dead encoder must end the run with a message, not with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        auto sink =
            std::make_shared<RecorderSink>(o.record, hz, frame, std::move(video), std::move(audio),
                                           std::move(errors.read), std::move(*encoder));
        clock_add_listener([sink](Nanos from, Nanos to) { sink->advance(from, to); });
        audio_add_tap([sink](const float* s, size_t frames) { sink->audio(s, frames); });
        return sink;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelkmirl: cannot start recording: %s\n", e.what());
        return nullptr;
    }
}

} // namespace platform
