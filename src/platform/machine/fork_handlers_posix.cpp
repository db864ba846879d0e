// Fork handlers on a POSIX system.
#include "platform/machine/fork_handlers.h"

#include <pthread.h>

namespace platform {

void add_fork_handlers(void (*before)(), void (*in_parent)(), void (*in_child)()) {
    ::pthread_atfork(before, in_parent, in_child);
}

} // namespace platform
