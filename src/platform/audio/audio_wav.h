// The WAV file of a headless run: 16-bit stereo PCM, sizes written when it closes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class WavWriter {
  public:
    // Null (nothing created) when the file cannot be opened for writing.
    static std::unique_ptr<WavWriter> create(const std::string& path, int rate);
    ~WavWriter(); // fixes the header sizes; a failed write is reported as an output failure
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Interleaved stereo floats, full scale +-1, rounded to 16 bits and clipped. The last few
    // milliseconds are held back until the file closes: a part of the show fades them out.
    void write(const float* interleaved_stereo, size_t frames);
    bool failed() const { return failed_; }

    struct Key {
      private:
        Key() = default;
        friend class WavWriter;
    };
    WavWriter(Key, std::FILE* file, std::string path, int rate);

  private:
    void write_header(uint32_t data_bytes);
    void write_pcm(const float* samples, size_t frames);
    void report_failure();
    std::FILE* file_;
    std::string path_;
    int rate_;
    uint64_t data_bytes_ = 0;
    std::vector<float> held_; // the sound not yet written, at most the fade's length after a write
    bool failed_ = false;
    int error_ = 0; // errno of the first failure
};

// One float sample as a 16-bit PCM value: round(x * 32767), clipped to -32768..32767.
int16_t float_to_pcm16(float x);

} // namespace platform
