// Recorder placeholder.
#include "platform/sinks.h"

#include <cstdio>

namespace platform {
// Prints that recording is not available and returns null instead of a sink.
std::shared_ptr<DisplaySink> make_recorder_sink(const Options&) {
    std::fprintf(stderr, "zelkmirl: recording is not built yet\n");
    return nullptr;
}
} // namespace platform
