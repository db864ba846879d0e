// The one clock every wait of the show goes through: wall time or virtual time.
#pragma once
#include <cstdint>
#include <functional>

namespace platform {

using Nanos = int64_t;

enum class ClockKind { real, virtual_time };

// Costs on the virtual clock (what the period hardware took).
constexpr Nanos DAC_UPLOAD_COST = 800'000; // 768 port writes on an ISA VGA card
constexpr Nanos POLL_COST = 50'000;        // one music poll or key test
constexpr double VGA_REFRESH_HZ = 70.086;  // mode 13h refresh of the virtual VGA

// The frame clock for a display: its refresh divided by the whole number that brings it
// nearest to 70 Hz; 70.086 Hz when the measurement did not lock.
double frame_clock_hz(double display_hz, bool locked);

void clock_start(ClockKind kind);
ClockKind clock_kind();
Nanos clock_now();

// Frame clock: ticks at this rate; 0 means copy_to_display never waits.
void clock_set_frame_rate(double hz);
double clock_frame_rate();
// Waits for the next tick after now (real: sleep then spin; virtual: jump to it).
void clock_wait_frame();
// Time of frame-clock tick k (k >= 0).
Nanos clock_tick_time(int64_t k);

// Waits d (real: sleeps; virtual: advances).
void clock_sleep(Nanos d);
// Charges a cost on the virtual clock; nothing on the real one.
void clock_charge(Nanos d);

// Stops and resumes time (the viewer's pause). Real clock only.
void clock_pause(bool paused);
bool clock_paused();

// The run ends at `at` (0: never): the virtual clock stops there (its listeners see time
// reach it) and the real one at its next wait, and `on_end` is called; it does not return.
void clock_set_end(Nanos at, std::function<void()> on_end);

// Called for every advance of the virtual clock, before time moves from `from` to `to`.
using AdvanceListener = std::function<void(Nanos from, Nanos to)>;
void clock_add_listener(AdvanceListener listener);
// Called about every millisecond while a real-clock wait is in progress (with a napper, once
// per nap).
void clock_set_idle(std::function<void()> idle);
// A real pause of the program's flow, outside the clock: a thread sleep unless a front end
// that must hand control back to its host (the browser) sets another; a real-clock wait then
// hands it the whole time left at once.
void clock_set_napper(std::function<void(Nanos)> napper);
void clock_nap(Nanos d);

// A seek moves the clock: it goes on as `kind` from time `now` (real: wall time re-based so
// that it reads `now`; a pause stays as it was), with the frame clock's last tick `last_tick`.
void clock_switch(ClockKind kind, Nanos now, int64_t last_tick);
int64_t clock_last_tick();
// The virtual clock calls `on_arrival` once as it reaches `at` (before any listener sees time
// pass it); it may switch the clock to real, and the wait in progress then ends on that clock.
void clock_set_arrival(Nanos at, std::function<void()> on_arrival);

// Called at every step of a real-clock wait, after the idle hook: where a seek the front end
// asked for leaves the show's wait (it throws).
void clock_set_interrupt(std::function<void()> interrupt);
// The same check from a wait outside the clock (a busy wait's poll on the real clock).
void clock_check_interrupt();

void clock_reset_for_tests();

} // namespace platform
