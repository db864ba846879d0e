// Windows has no fork: nothing to hand over.
#include "platform/machine/fork_handlers.h"

namespace platform {

void add_fork_handlers(void (*)(), void (*)(), void (*)()) {}

} // namespace platform
