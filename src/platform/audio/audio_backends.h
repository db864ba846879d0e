// Inside the sound outputs: what each output provides to the audio facade.
#pragma once
#include "platform/audio/audio_timeline.h"
#include "platform/audio/audio_wav.h"
#include "platform/audio/player.h"
#include "platform/machine/clock.h"

#include <cstdint>
#include <memory>

namespace platform {

class AudioOutputBackend {
  public:
    virtual ~AudioOutputBackend() = default;
    // Swaps the module the output renders (null: silence); the old one is never touched again.
    virtual void play(ModulePlayer* player, uint32_t order_position) = 0;
    // The output's sample heard now; the paced outputs render up to it first.
    virtual uint64_t sounding_sample() = 0;
    // The same without rendering anything (any thread).
    virtual uint64_t sounding_sample_now() const = 0;
    // Frames rendered so far: a row not yet in the timeline starts at or after this.
    virtual uint64_t rendered_end() const = 0;
    // Steady-clock time (ns) at which this sample will sound, when the output keeps real time.
    virtual bool steady_time_of(uint64_t /*sample*/, int64_t* /*ns*/) const { return false; }
    virtual void pause(bool /*paused*/) {}
    virtual int rate() const = 0;

    RowTimeline timeline;
};

// The system device through SDL (null when it cannot be opened). SDL's complaints on a machine
// without sound are kept off the terminal.
std::unique_ptr<AudioOutputBackend> make_system_output(int rate);
// Opens and closes the system device: does it work here?
bool system_output_available();

// The paced outputs, brought to the clock's time by the main flow.
class OfflineOutput : public AudioOutputBackend {
  public:
    // Delivers the frames due by clock time t, with the frame due at t rendered and its rows
    // stamped.
    virtual void catch_up(Nanos t) = 0;
};

// Frames the paced outputs render at a time. The player cuts its pieces, and so stamps its
// rows, within these steps: every way of rendering offline keeps the same steps.
constexpr uint64_t OFFLINE_RENDER_STEP = 512;

// Where the offline renderer renders: on the main flow, one step ahead of the clock, or on its
// own thread up to a bounded stretch ahead (the same samples and rows at the same clock times).
enum class OfflineRender { in_step, ahead };
// Ahead where the machine has a second core to give it; in step in the browser (no threads).
OfflineRender default_offline_render();

// The offline renderer (in step with the virtual clock, feeding the taps and the WAV file) and
// "no sound" (rendered and discarded at the clock's pace, inside the polls).
std::shared_ptr<AudioOutputBackend>
make_offline_output(int rate, std::unique_ptr<WavWriter> wav,
                    OfflineRender how = default_offline_render());
std::unique_ptr<AudioOutputBackend> make_silent_output(int rate);
// The renderer thread behind make_offline_output(.., OfflineRender::ahead); throws
// std::system_error, leaving `wav` with the caller, when no thread can be started.
std::shared_ptr<OfflineOutput> make_render_ahead_output(int rate, std::unique_ptr<WavWriter>& wav);

// A poller's place: its timeline cursor and the row it may answer without asking the output.
struct PollReader {
    RowTimeline::Cursor cursor;
    RowStamp held_row;
    int64_t held_until = 0; // steady ns before which held_row still sounds; 0: none
};
// The row sounding now on this output. On a real-time output, a poll well before the next row
// is due answers from the coarse clock alone.
bool read_sounding_row(AudioOutputBackend& output, PollReader& reader, RowStamp* row);

// Hands offline samples to every tap registered with audio_add_tap.
void deliver_to_taps(const float* interleaved_stereo, size_t frames);
// Hands offline samples to the taps and the WAV file: none while a seek's run-up is unheard;
// the first after it fade in (PART_FADE_FRAMES), as a cut into a ringing note would click.
// The samples may be changed in place.
void deliver_offline(float* interleaved_stereo, size_t frames, WavWriter* wav);
// Whether a tap (a film being recorded) takes the offline samples.
bool audio_has_taps();

// Output frames due by clock time t: floor(t * rate / 1e9).
uint64_t frames_at(Nanos t, int rate);

} // namespace platform
