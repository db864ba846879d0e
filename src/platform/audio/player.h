// The module player: one loaded S3M module, rendered as float stereo with its row starts
// stamped exactly on the output's sample count.
#pragma once
#include "platform/audio/audio_timeline.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

enum class LoadError { none, file_not_found, invalid_module, out_of_memory };

class ModulePlayer {
  public:
    // Loads an S3M module; on failure returns null and sets *error.
    static std::unique_ptr<ModulePlayer> load(const std::string& path, LoadError* error);
    static std::unique_ptr<ModulePlayer> load_memory(std::span<const uint8_t> bytes,
                                                     LoadError* error);
    ~ModulePlayer();
    ModulePlayer(const ModulePlayer&) = delete;
    ModulePlayer& operator=(const ModulePlayer&) = delete;

    // Entries in the order list, skip and end markers included.
    uint32_t order_count() const;
    // Seconds from order position 0 until the song first comes back to a row it has played (at
    // least one whole turn of its loop, however the order list jumps).
    double song_length() const;
    // Starts (again) from this order position, row 0; the next render stamps that row. What
    // nobody hears (no sound device, no WAV file, no film) is mixed the cheapest way: the rows
    // are stamped on the same samples, only the sound differs.
    void start(uint32_t order_position, bool heard = true);
    // The next start() goes instead to this row of this order position, `frames_into_row` frames
    // into it (a seek's landing), with the module's own seek bringing the channels there; the
    // first frames fade in.
    void resume_at(uint32_t order, uint32_t row, uint64_t frames_into_row);
    // The row start() went to, with the speed and tempo in force there (sample 0).
    const RowStamp& start_row() const;

    // Renders `frames` interleaved stereo frames at `rate` into out (2 * frames floats). The
    // output's own sample count `first_sample` is where out[0] plays; every row that starts
    // inside is pushed to `timeline`. A module never ends: the order list loops to 0.
    void render(int rate, uint64_t first_sample, std::span<float> out, RowTimeline& timeline);

    struct Impl;
    struct Key {
      private:
        Key() = default;
        friend class ModulePlayer;
    };
    ModulePlayer(Key, std::unique_ptr<Impl> impl);

  private:
    std::unique_ptr<Impl> impl_;
};

// Frames in one tick at this rate and tempo: floor(rate * 2.5 / tempo).
uint64_t tick_frames(int rate, uint32_t tempo);

} // namespace platform
