// WAV writer: RIFF header, 16-bit little-endian stereo frames.
#include "platform/audio/audio_wav.h"

#include "platform/machine/part.h"
#include "platform/machine/system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <vector>

namespace platform {
namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// A RIFF size field cannot exceed 4 GiB; a longer run keeps the largest size it can say.
uint32_t clamp32(uint64_t v) {
    return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max()));
}

} // namespace

int16_t float_to_pcm16(float x) {
    double v = std::nearbyint(static_cast<double>(x) * 32767.0);
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

std::unique_ptr<WavWriter> WavWriter::create(const std::string& path, int rate) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return nullptr;
    auto w = std::make_unique<WavWriter>(Key{}, f, path, rate);
    w->write_header(0);
    if (w->failed()) {
        w->failed_ = false; // the caller says why
        return nullptr;
    }
    return w;
}

WavWriter::WavWriter(Key, std::FILE* file, std::string path, int rate)
    : file_(file), path_(std::move(path)), rate_(rate) {}

WavWriter::~WavWriter() {
    size_t frames = held_.size() / 2;
    if (part_ended()) fade_out(held_.data(), frames);
    write_pcm(held_.data(), frames);
    // The sound's last bytes reach the file before its header is fixed: a flush that fails
    // here (a full disk) fails the file, whatever fseek and fclose say afterwards.
    if (std::fflush(file_) != 0 && !failed_) {
        failed_ = true;
        error_ = errno;
    }
    if (!failed_ && std::fseek(file_, 0, SEEK_SET) == 0) write_header(clamp32(data_bytes_));
    if (std::fclose(file_) != 0 && !failed_) {
        failed_ = true;
        error_ = errno;
    }
    if (!failed_) return;
    remove_if_empty(path_);
    report_failure();
}

// The sound so far stays playable: the header's sizes are those of the last write.
void WavWriter::report_failure() {
    output_failed("zelkmirl: cannot write the WAV file " + path_ + reason_text(error_));
}

void WavWriter::write_header(uint32_t data_bytes) {
    std::array<uint8_t, 44> h{};
    auto tag = [&](int at, const char* s) { std::copy(s, s + 4, h.begin() + at); };
    tag(0, "RIFF");
    put32(&h[4], clamp32(uint64_t{data_bytes} + 36));
    tag(8, "WAVE");
    tag(12, "fmt ");
    put32(&h[16], 16);
    put16(&h[20], 1); // PCM
    put16(&h[22], 2); // stereo
    put32(&h[24], static_cast<uint32_t>(rate_));
    put32(&h[28], static_cast<uint32_t>(rate_) * 4); // bytes per second
    put16(&h[32], 4);                                // bytes per frame
    put16(&h[34], 16);
    tag(36, "data");
    put32(&h[40], data_bytes);
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size() && !failed_) {
        failed_ = true;
        error_ = errno;
    }
}

void WavWriter::write(const float* samples, size_t frames) {
    if (failed_ || frames == 0) return;
    held_.insert(held_.end(), samples, samples + 2 * frames);
    size_t held_frames = held_.size() / 2;
    if (held_frames <= PART_FADE_FRAMES) return;
    size_t ready = held_frames - PART_FADE_FRAMES;
    write_pcm(held_.data(), ready);
    held_.erase(held_.begin(), held_.begin() + static_cast<ptrdiff_t>(2 * ready));
}

void WavWriter::write_pcm(const float* samples, size_t frames) {
    if (failed_ || frames == 0) return;
    std::vector<uint8_t> bytes(frames * 4);
    for (size_t i = 0; i < frames * 2; ++i)
        put16(&bytes[2 * i], static_cast<uint16_t>(float_to_pcm16(samples[i])));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        failed_ = true;
        error_ = errno;
        report_failure();
        return;
    }
    data_bytes_ += bytes.size();
}

} // namespace platform
