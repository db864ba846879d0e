// The ffmpeg program as the recorder's encoder: its command line, its process and its pipes.
#pragma once
#include "platform/recording/scaler.h"
#include "platform/recording/spawn.h"

#include <optional>
#include <string>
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

} // namespace platform
