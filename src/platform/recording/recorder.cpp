// The recorder: the display sampled at every frame-clock tick and the rendered sound, into ffmpeg.
#include "platform/audio/audio.h"
#include "platform/display/shown_picture.h"
#include "platform/machine/clock.h"
#include "platform/machine/console.h"
#include "platform/machine/part.h"
#include "platform/machine/sinks.h"
#include "platform/machine/system.h"
#include "platform/machine/system_files.h"
#include "platform/machine/text_screen.h"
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
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// The seconds of the last text screen a recording ends with (the credits, an error).
constexpr double FINAL_TEXT_SECONDS = 3.0;

// What the display shows at one tick: video memory through the DAC, or the text screen (drawn
// by the writer).
struct Snapshot {
    bool text = false;
    std::vector<uint8_t> pixels; // graphics
    std::array<uint8_t, 768> dac{};
    TextScreen screen; // text
    bool cursor = false;

    std::vector<uint8_t> rgb; // graphics through the display's filters, when they are on

    // `at`: the tick's clock time (the filters' picture for it).
    bool same_as_display(bool cursor_now, Nanos at) const {
        bool now_text = bios_current_mode() == VIDEO_MODE_TEXT;
        if (now_text != text) return false;
        if (text) return cursor == cursor_now && screen.version == text_screen().version;
        if (!rgb.empty()) return std::memcmp(rgb.data(), shown_rgb(at).data(), rgb.size()) == 0;
        return std::memcmp(pixels.data(), video_memory, pixels.size()) == 0 &&
               std::memcmp(dac.data(), ::dac, dac.size()) == 0;
    }
    void take(bool cursor_now, Nanos at) {
        text = bios_current_mode() == VIDEO_MODE_TEXT;
        cursor = cursor_now;
        if (text) {
            screen = text_screen();
            return;
        }
        if (display_filter_on()) {
            const auto& shown = shown_rgb(at);
            rgb.assign(shown.begin(), shown.end());
            return;
        }
        pixels.assign(video_memory, video_memory + VIDEO_BYTES);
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
    VideoWriter(FileDescriptor pipe, Size frame, PixelLayout layout)
        : pipe_(std::move(pipe)), graphics_({VIDEO_WIDTH, VIDEO_HEIGHT}, frame, layout),
          text_({TEXT_WIDTH, TEXT_HEIGHT}, frame,
                layout == PixelLayout::pal8 ? PixelLayout::bgr0 : layout),
          rgb_({VIDEO_WIDTH, VIDEO_HEIGHT}, frame,
               layout == PixelLayout::pal8 ? PixelLayout::bgr0 : layout),
          indexed_(layout == PixelLayout::pal8), frame_(graphics_.bytes()) {
        if (indexed_) text_frame_.resize(text_.bytes());
    }

    bool write(const VideoJob& job) {
        if (!repeat(job.repeat_last)) return false;
        if (!job.picture) return true;
        const Snapshot& p = *job.picture;
        if (p.text) {
            text_screen_render(p.screen, p.cursor, text_pixels_);
            if (indexed_) {
                // The text screen scaled is not a multiple of its pixels: its colours indexed.
                text_.scale(text_pixels_, text_palette(), text_frame_);
                index_colours(text_frame_, frame_);
            } else {
                text_.scale(text_pixels_, text_palette(), frame_);
            }
        } else if (!p.rgb.empty() && indexed_) {
            // A filtered picture into a GIF: its colours indexed, as the text screen's are.
            rgb_frame_.resize(rgb_.bytes());
            rgb_.scale_rgb(p.rgb, rgb_frame_);
            index_colours(rgb_frame_, frame_);
        } else if (!p.rgb.empty()) {
            graphics_.scale_rgb(p.rgb, frame_);
        } else {
            graphics_.scale(p.pixels, p.dac, frame_);
        }
        return repeat(job.count);
    }
    void close() { pipe_.close(); }

  private:
    bool repeat(int64_t times) {
        for (int64_t i = 0; i < times; ++i)
            if (!write_all(pipe_.get(), frame_)) return false;
        return true;
    }

    FileDescriptor pipe_;
    FrameScaler graphics_, text_, rgb_;
    bool indexed_;
    std::vector<uint8_t> frame_, text_frame_, rgb_frame_;
    std::array<uint8_t, TEXT_PIXELS> text_pixels_{};
};

constexpr size_t AUDIO_CHUNK_FRAMES = 4096; // about 93 ms of sound per hand-off

class RecorderSink final : public DisplaySink {
  public:
    RecorderSink(std::string path, double frame_hz, RecordCodec codec, Size frame, Pipe video,
                 Pipe audio, FileDescriptor errors, ChildProcess encoder)
        : path_(std::move(path)), frame_hz_(frame_hz), indexed_(codec == RecordCodec::gif),
          sound_(has_sound(codec)), encoder_(std::move(encoder)),
          audio_pipe_(std::move(audio.write)),
          video_writer_(std::make_unique<VideoWriter>(std::move(video.write), frame,
                                                      pipe_layout(codec, frame))),
          video_(16, 1, [this](VideoJob& job) { return video_writer_->write(job); }),
          audio_(64, 1,
                 [this](std::vector<float>& chunk) {
                     std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(chunk.data()),
                                                  chunk.size() * sizeof(float));
                     return write_all(audio_pipe_.get(), raw);
                 }),
          progress_(::isatty(::fileno(terminal_stderr())) == 1),
          wall_start_(std::chrono::steady_clock::now()) {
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
        at_ = to;
        emit_until(to);
        check_failure();
        show_progress(to);
    }

    void audio(const float* samples, size_t frames) {
        if (closed_ || stopping_) return;
        audio_chunk_.insert(audio_chunk_.end(), samples, samples + 2 * frames);
        audio_frames_ += frames;
        if (audio_chunk_.size() >= 2 * AUDIO_CHUNK_FRAMES) flush_audio(PART_FADE_FRAMES);
    }

    void shutdown() override {
        if (closed_) return;
        Nanos end = clock_now();
        Nanos film_end = end;
        bool part = part_ended();
        if (part) {
            // Picture and sound end on the same frame; the sound fades out where the part ends.
            film_end = tick_time(next_tick_);
            fade_out(audio_chunk_.data(), audio_chunk_.size() / 2);
        } else if (!stopping_ && !indexed_ && text_screen_final()) {
            // The film ends on the last text screen, its cursor blinking, in silence.
            film_end = end + static_cast<Nanos>(FINAL_TEXT_SECONDS * 1e9);
            emit_until(film_end);
        }
        final_progress(end);
        end = film_end;
        if (!stopping_ && sound_) {
            // The sound runs to the end of the picture even when no module was playing.
            uint64_t due =
                (static_cast<uint64_t>(end) / 1'000'000'000) * AUDIO_RATE +
                (static_cast<uint64_t>(end) % 1'000'000'000) * AUDIO_RATE / 1'000'000'000;
            if (audio_frames_ < due) {
                audio_chunk_.resize(audio_chunk_.size() + 2 * (due - audio_frames_), 0.0f);
                audio_frames_ = due;
            }
            flush_audio(0);
        }
        if (!stopping_) {
            drain(true);
            if (pending_repeats_ > 0) video_.push(VideoJob{pending_repeats_, nullptr, 0});
        }
        closed_ = true;
        video_.finish();
        video_writer_->close();
        audio_.finish();
        audio_pipe_.close();
        if (watcher_.joinable()) watcher_.join();
        int status = encoder_.wait();
        bool failed = stopping_ || status != 0 || encoder_failed_;
        if (failed) remove_if_empty(path_);
        if (stopping_ || !failed) return;
        std::string why = reason();
        if (why.empty()) why = " (ffmpeg ended with status " + std::to_string(status) + ")";
        output_failed("zelkmirl: ffmpeg could not finish the video file " + path_ + why);
    }

  private:
    Nanos tick_time(int64_t k) const {
        return static_cast<Nanos>(std::ceil(static_cast<double>(k) * 1e9 / frame_hz_));
    }

    // A tick the film has: up to `to`, and before the end of a part that has a deadline.
    bool tick_due(Nanos to) const {
        Nanos t = tick_time(next_tick_);
        Nanos deadline = part_deadline();
        return t <= to && (deadline == 0 || t < deadline);
    }

    // Every tick up to `to`, in runs that share the text cursor's blink. A GIF has every other
    // tick (its frames 2/70 s apart) and graphics only.
    void emit_until(Nanos to) {
        while (tick_due(to)) {
            bool cursor = text_cursor_visible(next_tick_);
            int64_t ticks = 0;
            while (tick_due(to) && text_cursor_visible(next_tick_) == cursor) {
                if (!indexed_ || next_tick_ % 2 == 0) ++ticks;
                ++next_tick_;
            }
            if (ticks == 0) continue;
            if (indexed_ && bios_current_mode() == VIDEO_MODE_TEXT) continue;
            emit(ticks, cursor);
        }
    }

    // An unchanged display costs no copy and never holds the show up: its repeats wait for
    // room in the queue (ffmpeg may be reading the other pipe).
    void emit(int64_t ticks, bool cursor) {
        if (last_ && last_->same_as_display(cursor, at_)) {
            if (!backlog_.empty()) {
                backlog_.back().count += ticks;
                return;
            }
            VideoJob job{pending_repeats_ + ticks, nullptr, 0};
            if (video_.try_push(job))
                pending_repeats_ = 0;
            else
                pending_repeats_ += ticks;
            return;
        }
        auto picture = std::make_shared<Snapshot>();
        picture->take(cursor, at_);
        last_ = picture;
        // The text screen (its cursor blinks) may change while no sound flows yet, before the
        // kit opens: waiting for ffmpeg then would wait for ever, so it never waits.
        bool may_wait = !picture->text;
        backlog_.push_back(VideoJob{pending_repeats_, std::move(picture), ticks});
        pending_repeats_ = 0;
        drain(may_wait);
    }

    void drain(bool may_wait) {
        while (!backlog_.empty()) {
            if (may_wait)
                video_.push(std::move(backlog_.front()));
            else if (!video_.try_push(backlog_.front()))
                return;
            backlog_.pop_front();
        }
    }

    // All but the last `keep` frames (held back for the fade that ends a part).
    void flush_audio(size_t keep) {
        size_t frames = audio_chunk_.size() / 2;
        if (frames <= keep) return;
        std::vector<float> chunk;
        chunk.reserve(2 * AUDIO_CHUNK_FRAMES + 2 * keep);
        chunk.assign(audio_chunk_.end() - static_cast<ptrdiff_t>(2 * keep), audio_chunk_.end());
        audio_chunk_.resize(2 * (frames - keep));
        std::swap(chunk, audio_chunk_);
        audio_.push(std::move(chunk));
    }

    // ffmpeg speaks only of errors (a full disk, a vanished folder); one that has said something
    // and still holds its pipes after a while is stuck and is ended, so nothing waits on it.
    void watch(FileDescriptor errors) {
        char buffer[512];
        for (;;) {
            long n = read_within(errors.get(), buffer, sizeof buffer, encoder_failed_ ? 2000 : -1);
            if (n == READ_TIMED_OUT) {
                encoder_.kill();
                continue;
            }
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
        std::fprintf(terminal_stderr(), "\r%-78s", progress_line(show_time, now).c_str());
        std::fflush(terminal_stderr());
        progress_visible_ = progress_shown_ = true;
    }

    void clear_progress() {
        if (!progress_visible_) return;
        std::fprintf(terminal_stderr(), "\r%78s\r", "");
        std::fflush(terminal_stderr());
        progress_visible_ = false;
    }

    // The last word, on its own line, after whatever the show printed.
    void final_progress(Nanos show_time) {
        if (!progress_shown_) return;
        clear_progress();
        std::fprintf(terminal_stderr(), "%s\n",
                     progress_line(show_time, std::chrono::steady_clock::now()).c_str());
    }

    std::string progress_line(Nanos show_time, std::chrono::steady_clock::time_point now) const {
        double wall = std::chrono::duration<double>(now - wall_start_).count();
        return progress_text(current_scene(), show_time, wall);
    }

    std::string path_;
    double frame_hz_;
    bool indexed_; // a GIF
    bool sound_;
    ChildProcess encoder_;
    FileDescriptor audio_pipe_;
    std::unique_ptr<VideoWriter> video_writer_;
    BoundedWorker<VideoJob> video_;
    BoundedWorker<std::vector<float>> audio_;
    std::shared_ptr<const Snapshot> last_;
    std::deque<VideoJob> backlog_; // text pictures waiting for room in the queue
    int64_t next_tick_ = 0, pending_repeats_ = 0;
    Nanos at_ = 0; // the clock time the ticks being emitted reach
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

} // namespace

std::shared_ptr<DisplaySink> make_recorder_sink(const Options& o) {
    auto codec = record_codec_for(o.record);
    if (!codec) {
        std::fprintf(stderr, "zelkmirl: --record wants a file name ending in .mkv (lossless), "
                             ".mp4 (H.264) or .gif (a part of the show)\n");
        return nullptr;
    }
    Size frame = default_record_size(*codec);
    if (o.record_width > 0) frame = {o.record_width, o.record_height};
    if (*codec == RecordCodec::gif) {
        if (!o.duration && o.until.empty()) {
            std::fprintf(stderr, "zelkmirl: a GIF of the whole show would take hundreds of MB: "
                                 "record a part with --duration SECONDS or --until SCENE\n");
            return nullptr;
        }
        if (frame.width % VIDEO_WIDTH != 0 || frame.height % VIDEO_HEIGHT != 0) {
            std::fprintf(stderr, "zelkmirl: a GIF is 320x200 or a whole multiple of it: "
                                 "--record-size 640x400, 960x600, ...\n");
            return nullptr;
        }
    }
    if (!can_create(o.record)) {
        std::fprintf(stderr, "zelkmirl: cannot write the video file %s%s\n", o.record.c_str(),
                     reason_text(errno).c_str());
        return nullptr;
    }
    // With --fps 0 the show never waits for the display; the film still runs at the VGA rate.
    double hz = clock_frame_rate() > 0 ? clock_frame_rate() : VGA_REFRESH_HZ;
    bool sound = has_sound(*codec);
    try {
        Pipe video = make_pipe(), audio = make_pipe(), errors = make_pipe();
        enlarge_pipe(video.write.get());
        EncoderSettings settings{o.record, *codec, frame, *codec == RecordCodec::gif ? hz / 2 : hz,
                                 3,        4};
        std::vector<int> pass = {video.read.get()};
        if (sound) pass.push_back(audio.read.get());
        int error = 0;
        auto encoder = ChildProcess::spawn("ffmpeg", encoder_arguments(settings), pass, &error,
                                           errors.write.get());
        if (!encoder) {
            remove_if_empty(o.record);
            if (error == ENOENT)
                std::fprintf(stderr, "zelkmirl: recording needs the ffmpeg program: %s\n",
                             install_hint("ffmpeg").c_str());
            else
                std::fprintf(stderr, "zelkmirl: cannot start ffmpeg: %s\n", std::strerror(error));
            return nullptr;
        }
        video.read.close();
        audio.read.close();
        errors.write.close();
        ignore_broken_pipes();
        auto sink = std::make_shared<RecorderSink>(o.record, hz, *codec, frame, std::move(video),
                                                   std::move(audio), std::move(errors.read),
                                                   std::move(*encoder));
        clock_add_listener([sink](Nanos from, Nanos to) { sink->advance(from, to); });
        if (sound) audio_add_tap([sink](const float* s, size_t frames) { sink->audio(s, frames); });
        return sink;
    } catch (const std::exception& e) {
        remove_if_empty(o.record);
        std::fprintf(stderr, "zelkmirl: cannot start recording: %s\n", e.what());
        return nullptr;
    }
}

} // namespace platform
