// The seek core: restart points at the scenes' starts, the run-up on the virtual clock, and the
// landing, where the front end takes over again.
//
// The seek timeline is the whole run on the virtual clock at this run's frame-clock rate, from
// the first scene's start at time 0. Headless and recorded runs are on it from their start; a
// window run goes on it with its first seek (its clock is moved to read show time).
#include "platform/machine/seek.h"

#include "platform/audio/audio.h"
#include "platform/machine/display.h"
#include "platform/machine/options.h"
#include "platform/machine/part.h"
#include "platform/machine/system.h"
#include "platform/machine/trace.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace platform {
namespace {

using steady = std::chrono::steady_clock;

// What a scene finds at its start on the seek timeline.
struct RestartPoint {
    bool known = false;
    Nanos at = 0;                   // clock time of the scene's start
    Nanos module_start = 0;         // clock time its module started playing from its start
    int64_t last_tick = 0;          // the frame clock's last tick waited for
    uint32_t position = 0, row = 0; // the music the show last saw
    VideoState video;
};

enum class Request { none, to, by, scene, home, step };

struct SeekState {
    std::array<RestartPoint, SCENE_COUNT> points;
    bool started = false;  // the first scene has started and the show has not ended
    bool timeline = false; // the clock reads the seek timeline (show time)
    Nanos origin = 0;      // clock time of the first scene's start (0 on the timeline)
    Nanos module_start = 0;
    int scene = -1;
    Nanos end = 0; // the show's end on the timeline, once reached (0: not yet)

    Request request = Request::none;
    double value = 0;
    bool cli_start = false; // --start: the run itself runs up to it (no restart)
    double cli_start_s = 0;

    bool running_up = false;
    Nanos target = 0;       // the clock time the run-up lands on
    int land_at_scene = -1; // or the start of this scene
    int restart_scene = -1; // the scene the run-up restarted at, until it starts
    steady::time_point began{}, landed{};
    double last_ms = 0;
    bool ever_landed = false;
};

SeekState& state() {
    static SeekState s;
    return s;
}

double frame_hz() {
    double hz = clock_frame_rate();
    return hz > 0 ? hz : VGA_REFRESH_HZ;
}

Nanos tick_at(int64_t k) {
    return static_cast<Nanos>(std::ceil(static_cast<double>(k) * 1e9 / frame_hz()));
}

// The frame-clock tick shown at show time t (the last one at or before it).
int64_t tick_index(Nanos t) {
    auto k = static_cast<int64_t>(std::floor(static_cast<double>(t) * frame_hz() / 1e9));
    while (k > 0 && tick_at(k) > t) --k;
    while (tick_at(k + 1) <= t) ++k;
    return k;
}

// The first tick at or after show time t.
Nanos tick_at_or_after(Nanos t) {
    int64_t k = tick_index(t);
    return tick_at(k) >= t ? tick_at(k) : tick_at(k + 1);
}

Nanos show_now() {
    return clock_now() - state().origin;
}

// The target of the request, in show time; false when it asks for nothing.
bool target_of_request(Nanos* target, int* at_scene) {
    auto& s = state();
    *at_scene = -1;
    const Nanos now = show_now();
    double t = 0;
    switch (s.request) {
    case Request::none:
        return false;
    case Request::to:
        t = s.value;
        break;
    case Request::by:
        t = static_cast<double>(now) / 1e9 + s.value;
        break;
    case Request::home:
        t = 0;
        break;
    case Request::step: {
        int64_t k = std::max<int64_t>(tick_index(now) + static_cast<int64_t>(s.value), 0);
        *target = tick_at(k);
        if (s.end > 0) *target = std::min(*target, tick_at(tick_index(s.end)));
        return true;
    }
    case Request::scene: {
        int scene = std::max(s.scene, 0);
        if (s.value < 0) {
            const auto& here = s.points[static_cast<size_t>(scene)];
            if (scene > 0 && here.known && now - here.at < 1'000'000'000) --scene;
        } else {
            ++scene;
        }
        if (scene >= SCENE_COUNT) return false;
        const auto& p = s.points[static_cast<size_t>(scene)];
        if (!p.known) {
            *at_scene = scene;
            *target = std::numeric_limits<Nanos>::max();
            return true;
        }
        *target = p.at;
        return true;
    }
    }
    t = std::max(t, 0.0);
    Nanos at = tick_at_or_after(static_cast<Nanos>(std::llround(t * 1e9)));
    if (s.end > 0) at = std::min(at, tick_at(tick_index(s.end)));
    *target = at;
    return true;
}

void land();

// The interrupt of the clock's waits: a request waiting is taken here.
void take_request() {
    auto& s = state();
    if (s.request != Request::none && s.started && !s.running_up) throw ShowRestart{};
}

// Show time to run through above which a run-up takes longer than about 150 ms here.
constexpr Nanos LONG_RUN_UP = 15'000'000'000;

// Starts the run-up of a request: the restart point it begins at (a scene index).
int begin_run_up() {
    auto& s = state();
    Nanos target = 0;
    int at_scene = -1;
    if (!target_of_request(&target, &at_scene)) target = show_now();
    s.request = Request::none;
    int scene = 0;
    for (int i = 0; i < SCENE_COUNT; ++i)
        if (s.points[static_cast<size_t>(i)].known && s.points[static_cast<size_t>(i)].at <= target)
            scene = i;
    if (at_scene >= 0) {
        for (int i = 0; i < at_scene; ++i)
            if (s.points[static_cast<size_t>(i)].known) scene = i;
    }
    s.began = steady::now();
    s.running_up = true;
    s.target = target;
    s.land_at_scene = at_scene;
    s.restart_scene = scene;
    // The run-up is part of the timeline from here on; the part's end moves with the clock.
    if (!s.timeline) part_rebase(-s.origin);
    s.timeline = true;
    s.origin = 0;
    // A long run-up (more than a few scenes' seconds of show to run through) is announced.
    const RestartPoint& from = s.points[static_cast<size_t>(scene)];
    if (at_scene >= 0 || target - from.at > LONG_RUN_UP)
        display_seek_begins(at_scene >= 0 ? -1.0 : static_cast<double>(target) / 1e9);
    display_set_shown(false);
    audio_set_heard(false);
    const RestartPoint& p = s.points[static_cast<size_t>(scene)];
    clock_switch(ClockKind::virtual_time, p.module_start, p.last_tick);
    audio_begin_run_up();
    return scene;
}

// The run-up reached its moment: the front end carries on from here on its own clock.
void land() {
    auto& s = state();
    // The arrival comes just before its moment; the front end's clock starts on it, so that a
    // paused landing shows the moment's frame.
    const Nanos at = s.land_at_scene < 0 && s.target != std::numeric_limits<Nanos>::max()
                         ? std::max(clock_now(), s.target)
                         : clock_now();
    s.running_up = false;
    clock_set_arrival(0, nullptr);
    video_set_unseen_until(0);
    display_set_shown(true);
    audio_set_heard(true);
    if (window_run()) {
        audio_end_run_up();
        clock_switch(ClockKind::real, at, clock_last_tick());
    }
    part_presenting_from(at);
    s.landed = steady::now();
    s.ever_landed = true;
    s.last_ms = std::chrono::duration<double, std::milli>(s.landed - s.began).count();
    trace_event(s.cli_start ? "start" : "seek", current_scene());
}

// Frames drawn this long before the moment are left undrawn: longer than the longest stretch
// between a frame's drawing and the next frame's (a scene's last frame and its fade-out).
constexpr Nanos UNSEEN_MARGIN = 1'500'000'000;

void arm_arrival() {
    auto& s = state();
    video_set_unseen_until(
        s.land_at_scene >= 0 || s.target < UNSEEN_MARGIN ? 0 : s.target - UNSEEN_MARGIN);
    if (s.land_at_scene >= 0) return;
    if (s.target <= clock_now())
        land();
    else
        clock_set_arrival(s.target, [] { land(); });
}

} // namespace

void run_show(int first_scene, void (*play)(int first, bool restart)) {
    int scene = first_scene;
    bool restart = false;
    for (;;) {
        try {
            play(scene, restart);
            break;
        } catch (const ShowRestart&) {
            scene = begin_run_up();
            restart = true;
        }
    }
    seek_show_ended();
}

void seek_to(double seconds) {
    state().request = Request::to;
    state().value = seconds;
}
void seek_by(double seconds) {
    auto& s = state();
    // Presses in a row add up from the moment the first one asked for.
    if (s.request == Request::by) {
        s.value += seconds;
        return;
    }
    s.request = Request::by;
    s.value = seconds;
}
void seek_scene(int delta) {
    state().request = Request::scene;
    state().value = delta;
}
void seek_home() {
    state().request = Request::home;
    state().value = 0;
}
void seek_step(int frames) {
    auto& s = state();
    if (s.request == Request::step) {
        s.value += frames;
        return;
    }
    s.request = Request::step;
    s.value = frames;
}
bool seek_pending() {
    return state().request != Request::none;
}

double seek_show_time() {
    auto& s = state();
    if (!s.started && s.end == 0) return 0;
    return static_cast<double>(std::max<Nanos>(show_now(), 0)) / 1e9;
}

SeekInfo seek_info() {
    auto& s = state();
    SeekInfo info;
    info.now_s = seek_show_time();
    info.end_s = static_cast<double>(s.end) / 1e9;
    info.scene = s.scene;
    for (int i = 0; i < SCENE_COUNT; ++i) {
        const auto& p = s.points[static_cast<size_t>(i)];
        info.scene_start_s[static_cast<size_t>(i)] =
            p.known ? static_cast<double>(p.at) / 1e9 : -1.0;
    }
    info.last_seek_ms = s.last_ms;
    if (s.ever_landed)
        info.since_seek_s = std::chrono::duration<double>(steady::now() - s.landed).count();
    return info;
}

void seek_start(double start_seconds, bool has_start) {
    state() = SeekState{};
    auto& s = state();
    s.cli_start = has_start;
    s.cli_start_s = start_seconds;
    // Headless and recorded runs are the seek timeline itself.
    s.timeline = !window_run();
    clock_set_interrupt([] { take_request(); });
    clock_add_listener([](Nanos, Nanos to) { video_time_moved(to); });
}

void seek_scene_starting(int index) {
    auto& s = state();
    if (index < 0 || index >= SCENE_COUNT) return;
    if (!s.started && s.end == 0) {
        s.started = true;
        s.origin = clock_now();
        auto& first = s.points[0];
        first.known = true;
        first.at = 0;
        // A window's real clock has run a little between the module's start and the scene's;
        // on the timeline nothing costs time there.
        first.module_start = s.timeline ? s.module_start - s.origin : 0;
        first.last_tick = 0;
        first.position = traced_position();
        first.row = traced_row();
        video_save(&first.video);
        if (s.cli_start) {
            if (window_run()) {
                // A window's run goes on the timeline through an ordinary seek.
                seek_to(s.cli_start_s);
            } else {
                s.began = steady::now();
                s.running_up = true;
                s.target = tick_at_or_after(s.origin +
                                            static_cast<Nanos>(std::llround(s.cli_start_s * 1e9)));
                display_set_shown(false);
                audio_set_heard(false);
                arm_arrival();
            }
        }
    }
    s.scene = index;
    auto& p = s.points[static_cast<size_t>(index)];
    if (s.restart_scene == index) {
        // The show is entered again here: the scene's moment, as the timeline has it.
        s.restart_scene = -1;
        video_restore(p.video);
        trace_restore_music(p.position, p.row);
        clock_charge(p.at - clock_now());
        clock_switch(ClockKind::virtual_time, p.at, p.last_tick);
        arm_arrival();
        return;
    }
    if (s.timeline && !p.known) {
        p.known = true;
        p.at = clock_now() - s.origin;
        p.module_start = s.module_start - s.origin;
        p.last_tick = clock_last_tick();
        p.position = traced_position();
        p.row = traced_row();
        video_save(&p.video);
    }
    if (s.running_up && s.land_at_scene == index) {
        s.land_at_scene = -1;
        land();
    }
}

void seek_module_started() {
    state().module_start = clock_now();
}

bool seek_presenting() {
    return !state().running_up;
}

void seek_show_ended() {
    auto& s = state();
    if (s.timeline && s.started && s.end == 0) s.end = clock_now() - s.origin;
    s.started = false;
    if (!s.running_up) return;
    if (!window_run() && s.cli_start) {
        std::fprintf(stderr, "zelkmirl: --start %g is past the end of the show (%.2f s)\n",
                     s.cli_start_s, static_cast<double>(s.end) / 1e9);
        program_exit(2);
    }
    land(); // a window lands on the show's end
}

} // namespace platform
