// Platform side of the video: the sinks that show, record or dump what the display holds.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace platform {

// Converts a 6-bit DAC component to 8 bits, as the monitor shows it.
constexpr uint8_t dac_to_8bit(uint8_t c) {
    return static_cast<uint8_t>((c << 2) | (c >> 4));
}

// Something that watches the display: a window, a recorder, a frame dumper.
class DisplaySink {
  public:
    virtual ~DisplaySink() = default;
    virtual void mode_changed(int /*mode*/) {}
    // A whole frame was copied into video memory (after the frame clock's wait).
    virtual void frame_copied(uint64_t /*frame_number*/) {}
    virtual void dac_changed() {}
    // Called from waits and polls: a chance to present and pump events.
    virtual void idle() {}
    virtual void shutdown() {}
    // A seek's run-up to show time `target_s` begins and may take a while: a chance to say so
    // before the display stops changing.
    virtual void seek_begins(double /*target_s*/) {}
};

void display_add_sink(std::shared_ptr<DisplaySink> sink);
// A seek's run-up: no sink hears of the display until it is shown again; then each is told
// the mode and the palette as they stand.
void display_set_shown(bool shown);
void display_seek_begins(double target_s);
bool display_shown();

// The virtual VGA as it stands at a moment of the show, for a seek's restart points.
struct VideoState {
    int mode = 3;
    uint64_t frames_copied = 0;
    uint64_t dac_uploads = 0;
    std::array<uint8_t, 320 * 200> memory{};
    std::array<uint8_t, 768> dac{};
};
void video_save(VideoState* out);
// Frames built before clock time t are not seen (0: every frame is); sets frame_unseen.
void video_set_unseen_until(int64_t t);
// The virtual clock moves on to `now` (frame_unseen follows it).
void video_time_moved(int64_t now);
// Puts it back without telling the sinks (a run-up shows nothing).
void video_restore(const VideoState& state);
void display_idle();
void display_shutdown();
void display_reset_for_tests();

// The display as it looks now: 320x200 RGB888.
void display_render_rgb(std::span<uint8_t, 320 * 200 * 3> out);

} // namespace platform
