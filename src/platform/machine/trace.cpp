// The trace file and the show's current scene.
#include "platform/machine/trace.h"

#include "platform/machine/clock.h"
#include "platform/machine/part.h"
#include "platform/machine/system.h"
#include "platform/machine/video.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {
namespace {
// Writes one tab-separated line per show event and keeps what those lines need: the running scene
// and the music position and row last reported. A null trace_file means tracing is off, and then
// events and closing do nothing, while the scene and the music are still kept for other readers.
// trace_music stores what it is given and writes a line when the position changes. A write that
// fails closes the file and reports the failure.
std::FILE* trace_file = nullptr;
std::string trace_path;
std::string scene;
uint32_t last_position = 0, last_row = 0;
// Makes the first report count as a change even when its position is 0.
bool seen_music = false;
} // namespace

bool trace_open(const std::string& path) {
    trace_file = std::fopen(path.c_str(), "wb");
    if (!trace_file) return false;
    trace_path = path;
    std::fprintf(trace_file, "# time_s\tevent\tname\tposition\trow\tframes\n");
    return true;
}

namespace {
// A trace that cannot be written (a full disk) ends the run: a trace with holes misleads.
void trace_failed() {
    // Saved first, as closing and removing the file may change errno.
    int error = errno;
    std::fclose(trace_file);
    trace_file = nullptr;
    remove_if_empty(trace_path);
    output_failed("zelkmirl: cannot write the trace file " + trace_path + reason_text(error));
}
} // namespace

void trace_close() {
    if (!trace_file) return;
    // Closing writes out what is still buffered, so it can fail too; the stream is gone either
    // way, hence the null in both branches.
    if (std::fclose(trace_file) != 0) {
        int error = errno;
        trace_file = nullptr;
        remove_if_empty(trace_path);
        output_failed("zelkmirl: cannot write the trace file " + trace_path + reason_text(error));
    }
    trace_file = nullptr;
}

void trace_event(const char* event, const char* name) {
    if (!trace_file) return;
    std::fprintf(trace_file, "%.6f\t%s\t%s\t%u\t%u\t%llu\n", clock_now() / 1e9, event,
                 name && *name ? name : "-", last_position, last_row,
                 static_cast<unsigned long long>(video_frames_copied()));
    // Flushed per event, so a failed write shows at once and finished lines survive a crash.
    if (std::fflush(trace_file) != 0) trace_failed();
}

void trace_music(uint32_t position, uint32_t row) {
    bool changed = !seen_music || position != last_position;
    seen_music = true;
    // Stored before the event, so the order line carries the new position and row. A change of row
    // alone writes nothing.
    last_position = position;
    last_row = row;
    if (changed) trace_event("order", "-");
}

void set_current_scene(const char* name) {
    scene = name ? name : "";
}
const char* current_scene() {
    // The pointer holds until the next set_current_scene.
    return scene.c_str();
}
uint32_t traced_position() {
    return last_position;
}
uint32_t traced_row() {
    return last_row;
}

} // namespace platform

void scene_started(const char* name) {
    platform::part_scene_starting(name);
    platform::set_current_scene(name);
    platform::trace_event("scene_start", name);
}

void scene_ended(const char* name) {
    platform::trace_event("scene_end", name);
}
