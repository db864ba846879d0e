// Without a display SDL would fall back to a driver that shows nothing (offscreen, dummy) and
// the show would play unseen: SDL tries only the displays the environment names, unless
// SDL_VIDEODRIVER asks for a driver.
#include "platform/desktop/display_drivers.h"

#include <cstdlib>

namespace platform {
namespace {

bool set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

} // namespace

bool display_drivers(std::string* drivers, std::string* why) {
    drivers->clear();
    if (set("SDL_VIDEODRIVER")) return true;
    if (set("DISPLAY")) *drivers = "x11";
    if (set("WAYLAND_DISPLAY")) *drivers += drivers->empty() ? "wayland" : ",wayland";
    if (drivers->empty()) {
        *why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    return true;
}

} // namespace platform
