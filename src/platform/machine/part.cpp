// The end of a part: a deadline on the clock (--duration) or the start of a scene (--until).
#include "platform/machine/part.h"

#include "platform/machine/seek.h"
#include "platform/machine/system.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

namespace platform {
namespace {
std::string until_scene;
int64_t duration_frames = 0; // of a --duration, counted from the first scene's start
double frame_hz = 0;
Nanos deadline = 0;
bool from_start = false;        // the part counts from a --start
std::atomic<bool> ended{false}; // read by sound writers on their own threads

[[noreturn]] void end_part() {
    ended = true;
    program_exit(0);
}

void arm_deadline(Nanos from) {
    if (duration_frames <= 0 || deadline != 0) return;
    deadline =
        from + static_cast<Nanos>(std::ceil(static_cast<double>(duration_frames) * 1e9 / frame_hz));
    clock_set_end(deadline, [] { end_part(); });
}
} // namespace

void part_start(const Options& o, double film_hz) {
    until_scene = o.until;
    from_start = o.start.has_value();
    ended = false;
    deadline = 0;
    frame_hz = film_hz;
    // A whole number of frames, at least one.
    duration_frames = o.duration ? std::max<int64_t>(1, std::llround(*o.duration * film_hz)) : 0;
    clock_set_end(0, nullptr);
}

void part_scene_starting(const char* name) {
    if (!until_scene.empty() && until_scene == name) {
        if (!seek_presenting()) {
            std::fprintf(stderr,
                         "zelkmirl: the %s scene begins before the --start moment: the "
                         "part would be empty (use a later --until)\n",
                         name);
            program_exit(2);
        }
        end_part();
    }
    // The show time of a part starts with its first scene (at once on the virtual clock; after
    // the refresh measurement in a window).
    if (!from_start) arm_deadline(clock_now());
}

void part_presenting_from(Nanos t) {
    if (from_start) arm_deadline(t);
}

void part_rebase(Nanos delta) {
    if (deadline == 0) return;
    deadline += delta;
    clock_set_end(deadline, [] { end_part(); });
}

Nanos part_deadline() {
    return deadline;
}

bool part_ended() {
    return ended;
}

void fade_out(float* samples, size_t frames) {
    size_t n = std::min(frames, PART_FADE_FRAMES);
    float* tail = samples + 2 * (frames - n);
    for (size_t i = 0; i < n; ++i) {
        float gain = static_cast<float>(n - 1 - i) / static_cast<float>(n);
        tail[2 * i] *= gain;
        tail[2 * i + 1] *= gain;
    }
}

} // namespace platform
