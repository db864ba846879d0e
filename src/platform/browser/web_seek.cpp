// The page's seek bar and player keys: requests to the seek core, and what the bar shows.
#include "platform/machine/clock.h"
#include "platform/machine/seek.h"

#include <emscripten.h>

extern "C" {

// A seek to a moment (show seconds), taken at the show's next wait.
EMSCRIPTEN_KEEPALIVE void web_seek(double show_seconds) {
    platform::seek_to(show_seconds);
}

// While paused: frame-clock ticks forward (> 0) or back (< 0).
EMSCRIPTEN_KEEPALIVE void web_seek_step(int frames) {
    platform::seek_step(frames);
}

// True once the last request has landed: none waits, no run-up runs.
EMSCRIPTEN_KEEPALIVE int web_seek_settled() {
    return !platform::seek_pending() && platform::seek_presenting() ? 1 : 0;
}

// The show time of the picture on the screen.
EMSCRIPTEN_KEEPALIVE double web_show_seconds() {
    return platform::seek_show_time();
}

// How long the last seek's run-up took, in milliseconds.
EMSCRIPTEN_KEEPALIVE double web_last_seek_ms() {
    return platform::seek_info().last_seek_ms;
}

// The run's frame clock in Hz (from the page's refresh): a seek lands on the timeline of a whole
// run at this rate.
EMSCRIPTEN_KEEPALIVE double web_frame_hz() {
    return platform::clock_frame_rate();
}

} // extern "C"
