// The ffmpeg program as the recorder's encoder: its command line, its process and its pipes.
#pragma once
#include "platform/recording/scaler.h"

#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

enum class RecordCodec {
    lossless, // .mkv: every frame exact (PNG, or H.264 in RGB when scaled), FLAC
    sharing,  // .mp4: H.264 in yuv420p and AAC, for browsers
    gif,      // .gif: the indices and palette of every other frame, no sound
};

// By the file's extension, in any case; nothing for any other extension.
std::optional<RecordCodec> record_codec_for(const std::string& path);

// The frame rate as the exact fraction ffmpeg is given: thousandths of a hertz.
std::string frame_rate_fraction(double hz);

struct EncoderSettings {
    std::string path;
    RecordCodec codec = RecordCodec::lossless;
    Size output;           // the frames in the video pipe and in the file
    double frame_rate = 0; // of the frames in the pipe
    int video_fd = 3;      // the pipes as the encoder sees them
    int audio_fd = 4;
};

// The layout of the frames the encoder reads for this codec at this size: the show's indices
// and palette where the film's pixels are whole blocks of the show's (pal8), else bgr0 for the
// lossless file.
PixelLayout pipe_layout(RecordCodec codec, Size output);
// Whether the file holds sound.
bool has_sound(RecordCodec codec);
// The size a film has when --record-size does not say: the show's own, 1440x1080 for .mp4.
Size default_record_size(RecordCodec codec);

// The encoder's argument list (without the program name): raw video (bgr0 for the lossless file,
// yuv420p for the .mp4, pal8 for the GIF) and, but for the GIF, raw stereo 32-bit float sound at
// 44,100 Hz from a second pipe, into one file.
std::vector<std::string> encoder_arguments(const EncoderSettings& settings);

// One file descriptor, closed with its owner.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    int get() const { return fd_; }
    int release();
    void close();

  private:
    int fd_ = -1;
};

struct Pipe {
    FileDescriptor read, write;
};
// Both ends close on exec; throws std::system_error.
Pipe make_pipe();

// Writes all of `bytes`, through partial writes and interruptions; false on any error.
bool write_all(int fd, std::span<const uint8_t> bytes);

// A child process started with posix_spawnp; waited for at the latest by its destructor.
class ChildProcess {
  public:
    // Starts `program` with `arguments`; the parent's fds in `pass` appear in the child as
    // 3, 4, ...; standard input and output are /dev/null, standard error is `error_fd` (shared
    // when -1); the child has a process group of its own.
    // Returns nothing when the program cannot be started; `error` holds the errno.
    static std::optional<ChildProcess> spawn(const std::string& program,
                                             const std::vector<std::string>& arguments,
                                             const std::vector<int>& pass, int* error,
                                             int error_fd = -1);
    ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess();
    // Waits for the exit; its status, or 128 + the signal that ended it.
    int wait();
    // Ends the child at once (SIGKILL) unless it has been waited for.
    void kill();

  private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace platform
