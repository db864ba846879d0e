// Which of SDL's video drivers may open the window, as each system says (display_drivers_*.cpp).
#pragma once
#include <string>

namespace platform {

// The drivers for SDL_HINT_VIDEODRIVER ("": SDL's own choice). False, with `why`, when the
// system has no display to open a window on.
bool display_drivers(std::string* drivers, std::string* why);

} // namespace platform
