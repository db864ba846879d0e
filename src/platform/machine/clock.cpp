// The clock: real (steady wall time) or virtual (advanced only by charged costs).
#include "platform/machine/clock.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace platform {
namespace {

using steady = std::chrono::steady_clock;

struct ClockState {
    ClockKind kind = ClockKind::virtual_time;
    Nanos virtual_now = 0;
    steady::time_point origin = steady::now();
    Nanos paused_total = 0;
    bool paused = false;
    steady::time_point pause_start{};
    double frame_hz = VGA_REFRESH_HZ;
    int64_t last_tick = 0; // index of the last tick waited for
    std::vector<AdvanceListener> listeners;
    std::function<void()> idle;
    std::function<void(Nanos)> napper;
    std::function<void()> interrupt;
    Nanos end = 0; // the end of a part of the show
    std::function<void()> on_end;
    Nanos arrival = 0; // the moment a seek's run-up lands on; 0: none
    std::function<void()> on_arrival;
};

ClockState& state() {
    static ClockState s;
    return s;
}

Nanos wall_now() {
    auto& s = state();
    auto now = s.paused ? s.pause_start : steady::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now - s.origin).count() -
           s.paused_total;
}

void real_wait_until(Nanos deadline);

// Lands a run-up: time up to just before the moment passes unseen, then the moment is reached
// (a recorder's tick there is the first it films). True when the wait goes on on the real clock.
bool arrive_if_due(Nanos to) {
    auto& s = state();
    if (!s.on_arrival || to < s.arrival) return false;
    Nanos just_before = s.arrival - 1;
    if (just_before > s.virtual_now) {
        for (auto& l : s.listeners) l(s.virtual_now, just_before);
        s.virtual_now = just_before;
    }
    auto arrived = std::move(s.on_arrival);
    s.on_arrival = nullptr;
    s.arrival = 0;
    arrived();
    if (s.kind != ClockKind::real) return false;
    real_wait_until(to);
    return true;
}

void advance_virtual(Nanos to) {
    auto& s = state();
    if (to <= s.virtual_now) return;
    if (arrive_if_due(to)) return;
    bool ends = s.end > 0 && to >= s.end;
    if (ends) to = s.end;
    for (auto& l : s.listeners) l(s.virtual_now, to);
    s.virtual_now = to;
    if (ends) s.on_end();
}

void real_check_end() {
    auto& s = state();
    if (s.end > 0 && wall_now() >= s.end) s.on_end();
}

// Sleeps until shortly before the deadline, then spins, calling the idle hook meanwhile.
// Long waits sleep in 1 ms steps (the idle hook pumps the window); the last stretch is one
// sleep to 300 us before the deadline (the kernel wakes within about 100 us), then a spin, so
// a frame is on time to a few microseconds without waking hundreds of times.
void real_wait_until(Nanos deadline) {
    auto& s = state();
    for (;;) {
        real_check_end();
        if (s.idle) s.idle();
        if (s.interrupt) s.interrupt();
        Nanos left = deadline - wall_now();
        if (left <= 0) return;
        if (s.paused) {
            clock_nap(5'000'000);
            continue;
        }
        // The browser's timers (the napper) wake a millisecond late at best: the wait goes to
        // them whole, without the spin, and the page has its time back meanwhile.
        if (s.napper) {
            clock_nap(left);
            continue;
        }
        if (left > 1'500'000) {
            clock_nap(std::min<Nanos>(left - 1'000'000, 1'000'000));
        } else if (left > 400'000) {
            clock_nap(left - 300'000);
        } else {
            while (wall_now() < deadline) {
            }
            return;
        }
    }
}

} // namespace

double frame_clock_hz(double display_hz, bool locked) {
    if (!locked || display_hz <= 0) return VGA_REFRESH_HZ;
    double best = display_hz;
    for (int n = 1; n <= 16; ++n) {
        double hz = display_hz / n;
        if (std::fabs(hz - 70.0) < std::fabs(best - 70.0)) best = hz;
    }
    return best;
}

void clock_start(ClockKind kind) {
    auto& s = state();
    s.kind = kind;
    s.virtual_now = 0;
    s.origin = steady::now();
    s.paused_total = 0;
    s.paused = false;
    s.last_tick = 0;
}

ClockKind clock_kind() {
    return state().kind;
}

Nanos clock_now() {
    return state().kind == ClockKind::virtual_time ? state().virtual_now : wall_now();
}

void clock_set_frame_rate(double hz) {
    auto& s = state();
    s.frame_hz = hz;
    s.last_tick = 0;
    if (hz > 0) s.last_tick = static_cast<int64_t>(std::floor(clock_now() * hz / 1e9));
}

double clock_frame_rate() {
    return state().frame_hz;
}

Nanos clock_tick_time(int64_t k) {
    double hz = state().frame_hz;
    if (hz <= 0) return 0;
    return static_cast<Nanos>(std::ceil(static_cast<double>(k) * 1e9 / hz));
}

void clock_wait_frame() {
    auto& s = state();
    if (s.frame_hz <= 0) {
        if (s.kind == ClockKind::real) real_check_end();
        if (s.kind == ClockKind::real && s.idle) s.idle();
        if (s.kind == ClockKind::real && s.interrupt) s.interrupt();
        return;
    }
    Nanos now = clock_now();
    int64_t k = static_cast<int64_t>(std::floor(now * s.frame_hz / 1e9)) + 1;
    // Never skip back; a late frame takes the next tick after now.
    if (k <= s.last_tick) k = s.last_tick + 1;
    s.last_tick = k;
    Nanos deadline = clock_tick_time(k);
    if (s.kind == ClockKind::virtual_time)
        advance_virtual(deadline);
    else
        real_wait_until(deadline);
}

void clock_sleep(Nanos d) {
    if (d <= 0) return;
    if (state().kind == ClockKind::virtual_time)
        advance_virtual(state().virtual_now + d);
    else
        real_wait_until(wall_now() + d);
}

void clock_charge(Nanos d) {
    if (state().kind == ClockKind::virtual_time && d > 0) advance_virtual(state().virtual_now + d);
}

void clock_set_end(Nanos at, std::function<void()> on_end) {
    state().end = on_end ? at : 0;
    state().on_end = std::move(on_end);
}

void clock_pause(bool paused) {
    auto& s = state();
    if (s.kind != ClockKind::real || paused == s.paused) return;
    if (paused) {
        s.pause_start = steady::now();
    } else {
        s.paused_total +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now() - s.pause_start)
                .count();
    }
    s.paused = paused;
}

bool clock_paused() {
    return state().paused;
}

void clock_add_listener(AdvanceListener listener) {
    state().listeners.push_back(std::move(listener));
}

void clock_set_idle(std::function<void()> idle) {
    state().idle = std::move(idle);
}

void clock_set_interrupt(std::function<void()> interrupt) {
    state().interrupt = std::move(interrupt);
}

void clock_check_interrupt() {
    if (state().interrupt) state().interrupt();
}

void clock_set_napper(std::function<void(Nanos)> napper) {
    state().napper = std::move(napper);
}

void clock_nap(Nanos d) {
    auto& s = state();
    if (s.napper)
        s.napper(d);
    else
        std::this_thread::sleep_for(std::chrono::nanoseconds(d));
}

void clock_switch(ClockKind kind, Nanos now, int64_t last_tick) {
    auto& s = state();
    s.kind = kind;
    s.virtual_now = now;
    s.last_tick = last_tick;
    // wall_now() = steady - origin - paused_total (a pause holds steady at its start).
    auto steady_now = s.paused ? s.pause_start : steady::now();
    s.origin = steady_now - std::chrono::nanoseconds(now + s.paused_total);
}

int64_t clock_last_tick() {
    return state().last_tick;
}

void clock_set_arrival(Nanos at, std::function<void()> on_arrival) {
    state().arrival = on_arrival ? at : 0;
    state().on_arrival = std::move(on_arrival);
}

void clock_reset_for_tests() {
    clock_set_arrival(0, nullptr);
    auto& s = state();
    s.listeners.clear();
    s.idle = nullptr;
    s.napper = nullptr;
    s.interrupt = nullptr;
    s.end = 0;
    s.on_end = nullptr;
    s.frame_hz = VGA_REFRESH_HZ;
    clock_start(ClockKind::virtual_time);
}

} // namespace platform
