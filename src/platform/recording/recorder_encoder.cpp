// The recorder's encoder process: ffmpeg's command line, posix_spawn, pipes.
#include "platform/recording/recorder_encoder.h"

#include "platform/audio/audio.h"
#include "platform/machine/video.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

std::string size_text(Size s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

std::string lower_extension(const std::string& path) {
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

} // namespace

std::optional<RecordCodec> record_codec_for(const std::string& path) {
    std::string ext = lower_extension(path);
    if (ext == ".mkv") return RecordCodec::lossless;
    if (ext == ".mp4") return RecordCodec::sharing;
    if (ext == ".gif") return RecordCodec::gif;
    return std::nullopt;
}

// Chosen by measurement on the whole show (README, "Recording"). PNG: zlib's own level; levels
// 1 to 4 were no faster there (the show and the pipe set the pace) and 4 % to 16 % bigger.
// H.264 in RGB: more threads were slower on small frames.
const char* const LOSSLESS_LEVEL = "6";
const char* const LOSSLESS_THREADS = "8";
const char* const SCALED_LOSSLESS_THREADS = "4";
// x264 for the .mp4: within 650 MB for the whole show (about 12 Mbit/s) and at 3x real time,
// with the best fidelity of the settings measured there that meet both; threads as x264 sees
// fit for the machine's cores ("0").
const char* const SHARING_PRESET = "superfast";
const char* const SHARING_CRF = "25";
const char* const SHARING_THREADS = "0";

std::string frame_rate_fraction(double hz) {
    return std::to_string(std::llround(hz * 1000)) + "/1000";
}

// The show's own pixels: its indices and palette, when each is a whole block of the film's.
bool whole_multiple(Size s) {
    return s.width % VIDEO_WIDTH == 0 && s.height % VIDEO_HEIGHT == 0;
}

PixelLayout pipe_layout(RecordCodec codec, Size output) {
    switch (codec) {
    case RecordCodec::lossless:
        return whole_multiple(output) ? PixelLayout::pal8 : PixelLayout::bgr0;
    case RecordCodec::sharing:
        return PixelLayout::yuv420p;
    case RecordCodec::gif:
        return PixelLayout::pal8;
    }
    return PixelLayout::bgr0;
}

bool has_sound(RecordCodec codec) {
    return codec != RecordCodec::gif;
}

Size default_record_size(RecordCodec codec) {
    return codec == RecordCodec::sharing ? Size{1440, 1080} : Size{320, 200};
}

namespace {
const char* pixel_format(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::bgr0:
        return "bgr0";
    case PixelLayout::yuv420p:
        return "yuv420p";
    case PixelLayout::pal8:
        return "pal8";
    }
    return "bgr0";
}
} // namespace

std::vector<std::string> encoder_arguments(const EncoderSettings& s) {
    std::vector<std::string> a = {"-hide_banner", "-nostdin", "-nostats", "-y"};
    a.insert(a.end(), {"-loglevel", "error"});
    // Both inputs are fully described: ffmpeg must not read ahead in one pipe to probe it
    // while the show waits to write the other.
    const std::vector<std::string> no_probe = {"-probesize", "32", "-analyzeduration", "0"};
    a.insert(a.end(), no_probe.begin(), no_probe.end());
    // The frames come scaled (and for H.264 in its colours) from the show: ffmpeg only encodes.
    const PixelLayout layout = pipe_layout(s.codec, s.output);
    a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", pixel_format(layout), "-video_size",
                       size_text(s.output), "-framerate", frame_rate_fraction(s.frame_rate),
                       "-thread_queue_size", "64", "-i", "pipe:" + std::to_string(s.video_fd)});
    if (s.codec == RecordCodec::gif) {
        // Each frame keeps its own palette (a local colour table where it changes); frames are
        // at least 2 hundredths apart, so browsers play them at their pace.
        a.insert(a.end(), {"-map", "0:v:0", "-c:v", "gif", "-f", "gif", "file:" + s.path});
        return a;
    }
    a.insert(a.end(), no_probe.begin(), no_probe.end());
    a.insert(a.end(), {"-f", "f32le", "-ar", std::to_string(AUDIO_RATE), "-ac", "2",
                       "-thread_queue_size", "256", "-i", "pipe:" + std::to_string(s.audio_fd)});
    a.insert(a.end(), {"-map", "0:v:0", "-map", "1:a:0"});
    // Players show the film as a PC's monitor did, whatever its size in pixels.
    a.insert(a.end(), {"-aspect", "4:3"});
    if (s.codec == RecordCodec::lossless && layout == PixelLayout::pal8) {
        // The show's indices and palette, each frame a PNG: a third of the bytes of RGB to
        // compress, several times smaller and faster than lossless H.264 in RGB on the 3D
        // scenes, where every frame changes.
        a.insert(a.end(), {"-c:v", "png", "-pred", "none", "-compression_level", LOSSLESS_LEVEL,
                           "-threads", LOSSLESS_THREADS, "-c:a", "flac", "-f", "matroska"});
    } else if (s.codec == RecordCodec::lossless) {
        // Any other size: lossless H.264 in RGB; repeated frames cost next to nothing.
        a.insert(a.end(), {"-c:v", "libx264rgb", "-preset", "ultrafast", "-qp", "0", "-threads",
                           SCALED_LOSSLESS_THREADS, "-c:a", "flac", "-f", "matroska"});
    } else {
        a.insert(a.end(), {"-c:v", "libx264", "-preset", SHARING_PRESET, "-crf", SHARING_CRF,
                           "-threads", SHARING_THREADS});
        a.insert(a.end(), {"-colorspace", "bt709", "-color_primaries", "bt709"});
        a.insert(a.end(), {"-color_trc", "bt709", "-color_range", "tv"});
        a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4"});
    }
    // "file:" keeps a name that starts with "-" or holds ":" a plain file name.
    a.push_back("file:" + s.path);
    return a;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

bool write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<ChildProcess> ChildProcess::spawn(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                const std::vector<int>& pass, int* error,
                                                int error_fd) {
    // Lift the passed fds clear of the numbers they are moved to, so no dup2 clobbers another.
    const int first = 3, clear = first + static_cast<int>(pass.size()) + 8;
    std::vector<FileDescriptor> lifted;
    for (int fd : pass) {
        int high = ::fcntl(fd, F_DUPFD_CLOEXEC, clear);
        if (high < 0) {
            *error = errno;
            return std::nullopt;
        }
        lifted.emplace_back(high);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (error_fd >= 0) posix_spawn_file_actions_adddup2(&actions, error_fd, 2);
    for (size_t i = 0; i < lifted.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, lifted[i].get(), first + static_cast<int>(i));
    posix_spawn_file_actions_addclosefrom_np(&actions, first + static_cast<int>(lifted.size()));

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& arg : arguments) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Its own process group: Ctrl+C on the terminal reaches the show, which ends the way Esc
    // does and then closes the pipes, so the encoder finishes the file with all it was given.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        *error = rc;
        return std::nullopt;
    }
    return ChildProcess(pid);
}

int ChildProcess::wait() {
    if (pid_ < 0) return status_;
    int ws = 0;
    while (::waitpid(pid_, &ws, 0) < 0) {
        if (errno != EINTR) {
            pid_ = -1;
            return status_ = 128;
        }
    }
    pid_ = -1;
    status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return status_;
}

void ChildProcess::kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

ChildProcess::~ChildProcess() {
    wait();
}

} // namespace platform
