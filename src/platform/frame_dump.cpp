// Frame dumper placeholder.
#include "platform/sinks.h"

#include <cstdio>

namespace platform {
std::shared_ptr<DisplaySink> make_frame_dump_sink(const Options&) {
    std::fprintf(stderr, "zelkmirl: frame dumps are not built yet\n");
    return nullptr;
}
} // namespace platform
