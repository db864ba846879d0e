// The sound output the kit opened, the taps on its samples, and the polls of the show.
#include "platform/audio/audio.h"

#include "platform/audio/audio_backends.h"
#include "platform/audio/audio_output.h"
#include "platform/machine/coarse_clock.h"
#include "platform/machine/display.h"
#include "platform/machine/key_queue.h"
#include "platform/machine/system.h"
#include "platform/machine/video.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace platform {
namespace {

// The longest nap of a poll in a busy wait. In the browser a nap is a turn of the page's timers
// (a few milliseconds at best, and each one unwinds the show's stack), so a poll there naps until
// the next row is due, up to a frame.
#ifdef __EMSCRIPTEN__
constexpr Nanos BUSY_WAIT_SLEEP = 14'000'000;
#else
constexpr Nanos BUSY_WAIT_SLEEP = 1'000'000;
#endif

struct AudioState {
    std::shared_ptr<AudioOutputBackend> output;
    int device = -1;
    ModulePlayer* playing = nullptr;
    std::vector<AudioTap> taps;
    std::unique_ptr<WavWriter> wav; // made at detection, so a bad path stops the run at once
    PollReader poll;
    RowTimeline::Cursor overlay_cursor;
    bool polled = false;
    uint64_t frames_at_last_poll = 0;
};

AudioState& state() {
    static AudioState s;
    return s;
}

// --wav: made once per run; a path that cannot be written ends the run with one line.
void prepare_wav() {
    auto& s = state();
    const std::string& path = options().wav;
    if (path.empty() || s.wav) return;
    if (window_run()) {
        std::fprintf(stderr, "zelkmirl: --wav saves the sound of a --headless or --record run; "
                             "add --headless\n");
        program_exit(2);
    }
    s.wav = WavWriter::create(path, AUDIO_RATE);
    // A run that ends before the sound starts (Esc at the refresh warning) still closes the
    // file, and hears of its failure, before the status is known.
    if (s.wav) add_shutdown_hook([] { state().wav.reset(); });
    if (!s.wav) {
        std::fprintf(stderr, "zelkmirl: cannot write the WAV file %s%s\n", path.c_str(),
                     reason_text(errno).c_str());
        program_exit(2);
    }
}

// A poll right after another with no frame shown is a busy wait: nap until the next row is
// due (at most BUSY_WAIT_SLEEP) instead of spinning a core.
void nap_if_busy_waiting(AudioState& s) {
    uint64_t frames = video_frames_copied();
    bool busy = s.polled && frames == s.frames_at_last_poll;
    s.polled = true;
    s.frames_at_last_poll = frames;
    if (!busy) return;
    Nanos nap = BUSY_WAIT_SLEEP;
    uint64_t next = 0, now = s.output->sounding_sample_now();
    if (s.output->timeline.next_start(s.poll.cursor, &next)) {
        if (next <= now) return;
        double ns = static_cast<double>(next - now) * 1e9 / s.output->rate();
        nap = std::min(nap, static_cast<Nanos>(ns));
    }
    display_idle();
    clock_nap(nap);
}

} // namespace

void audio_add_tap(AudioTap tap) {
    state().taps.push_back(std::move(tap));
}

bool audio_has_taps() {
    return !state().taps.empty();
}

void deliver_to_taps(const float* samples, size_t frames) {
    for (auto& tap : state().taps) tap(samples, frames);
}

void audio_pause(bool paused) {
    state().poll.held_until = 0;
    if (state().output) state().output->pause(paused);
}

bool audio_sounding_row(SoundingRow* out) {
    auto& s = state();
    if (!s.output || !s.playing) return false;
    RowStamp stamp;
    if (!s.output->timeline.row_at(s.output->sounding_sample_now(), s.overlay_cursor, &stamp))
        return false;
    *out = {stamp.order, stamp.pattern, stamp.row};
    return true;
}

int audio_detect_device() {
    prepare_wav();
    if (!window_run()) return AUDIO_DEVICE_OFFLINE;
    return system_output_available() ? AUDIO_DEVICE_SYSTEM : AUDIO_DEVICE_NONE;
}

bool audio_device_usable(int device) {
    switch (device) {
    case AUDIO_DEVICE_SYSTEM:
        return window_run();
    case AUDIO_DEVICE_OFFLINE:
        return !window_run();
    case AUDIO_DEVICE_NONE:
        return true;
    default:
        return false;
    }
}

bool audio_open(int device, int rate) {
    audio_close();
    auto& s = state();
    if (!audio_device_usable(device)) return false;
    switch (device) {
    case AUDIO_DEVICE_SYSTEM:
        s.output = make_system_output(rate);
        break;
    case AUDIO_DEVICE_OFFLINE:
        prepare_wav();
        s.output = make_offline_output(AUDIO_RATE, std::move(s.wav));
        break;
    default:
        s.output = make_silent_output(rate);
        break;
    }
    if (!s.output) return false;
    s.device = device;
    // Every way out of the program stops the sound and its thread.
    add_shutdown_hook([] { audio_close(); });
    return true;
}

void audio_close() {
    auto& s = state();
    if (!s.output) return;
    s.output->play(nullptr, 0);
    s.output.reset();
    s.playing = nullptr;
    s.device = -1;
    s.poll = {};
    s.overlay_cursor = {};
    s.polled = false;
}

bool audio_is_open() {
    return state().output != nullptr;
}
int audio_open_device() {
    return state().device;
}
int audio_output_rate() {
    return state().output ? state().output->rate() : 0;
}

void audio_play(ModulePlayer* player, uint32_t order_position) {
    auto& s = state();
    if (!s.output) return;
    s.output->play(player, order_position);
    s.playing = player;
    s.poll = {};
    s.overlay_cursor = {};
}

ModulePlayer* audio_playing() {
    return state().playing;
}

bool audio_poll(RowStamp* out) {
    // The show's polls are where a failed file or a signal ends the run.
    end_run_if_output_failed();
    end_run_if_signalled();
    auto& s = state();
    if (!s.output || !s.playing) return false;
    if (clock_kind() == ClockKind::real) nap_if_busy_waiting(s);
    return read_sounding_row(*s.output, s.poll, out);
}

bool read_sounding_row(AudioOutputBackend& output, PollReader& r, RowStamp* row) {
    if (r.held_until && coarse_clock_ns() + coarse_clock_resolution() < r.held_until) {
        *row = r.held_row;
        return true;
    }
    r.held_until = 0;
    if (!output.timeline.row_at(output.sounding_sample(), r.cursor, row)) return false;
    // The next row starts where the timeline says, or else no sooner than the rendered end.
    uint64_t next = 0;
    int64_t when = 0;
    if (!output.timeline.next_start(r.cursor, &next)) next = output.rendered_end();
    if (output.steady_time_of(next, &when)) {
        r.held_row = *row;
        r.held_until = when;
    }
    return true;
}

uint64_t audio_sounding_sample() {
    return state().output ? state().output->sounding_sample_now() : 0;
}

void audio_reset_for_tests() {
    audio_close();
    state().taps.clear();
    state().wav.reset();
}

} // namespace platform
