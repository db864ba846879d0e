// Windows always has its desktop to open a window on: SDL's own driver.
#include "platform/desktop/display_drivers.h"

namespace platform {

bool display_drivers(std::string* drivers, std::string*) {
    drivers->clear();
    return true;
}

} // namespace platform
