// The recorder's encoder: ffmpeg's command line for each kind of file.
#include "platform/recording/recorder_encoder.h"
#include "platform/display/shown_picture.h"

#include "platform/audio/audio.h"
#include "platform/machine/video.h"

#include <algorithm>
#include <cctype>
#include <cmath>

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
        // Filtered pictures are RGB: they may hold more than 256 colours.
        return whole_multiple(output) && !display_filter_on() ? PixelLayout::pal8
                                                              : PixelLayout::bgr0;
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

} // namespace platform
