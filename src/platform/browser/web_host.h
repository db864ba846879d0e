// The page around the browser build: yielding to it, and what it measured before the show began.
#pragma once
#include "platform/machine/clock.h"

namespace platform {

// Hands control back to the page for about this long (Asyncify unwinds the show's stack and
// resumes it from a timer); a nap below a millisecond only lets the page's events run.
void web_nap(Nanos d);

// The page's display refresh, timed from its animation frames since the page loaded.
struct WebRefresh {
    double hz = 0;
    bool locked = false;
};
// Waits (briefly) until the page has timed enough animation frames.
WebRefresh web_refresh();

} // namespace platform
