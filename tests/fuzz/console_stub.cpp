// The console as the show's file lookup sees it in the fuzz targets: nothing printed, so no
// line of the lookup's ever follows the show's own.
#include <cstdint>

namespace platform {
uint64_t console_output_writes() {
    return 0;
}
} // namespace platform
