// Handlers around a fork of the process, where the system has fork (fork_handlers_posix.cpp).
#pragma once

namespace platform {

// Registers handlers run before a fork, after it in the parent and after it in the child.
void add_fork_handlers(void (*before)(), void (*in_parent)(), void (*in_child)());

} // namespace platform
