// The trace: one line per show event, for developers and tests (--trace FILE).
//
// Line format (tab-separated, fixed fields):
//   time_s  event  name  position  row  frames
// time_s: clock seconds (6 decimals); event: scene_start scene_end module_start module_stop
// module_free order object growth; name: scene or module name ("-" for order events; for object
// events the object that comes in; "tree" for growth events, each the end of a tree branch's wait
// for a row that is a multiple of 16); position, row: the music position and row the show last
// saw; frames: frames copied to the display so far.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

bool trace_open(const std::string& path);
void trace_close();
void trace_event(const char* event, const char* name);
// Every music poll reports what the show sees; a change of position writes an order event.
void trace_music(uint32_t position, uint32_t row);

// The scene that runs now ("" before the first): for the trace, frame index, progress line.
void set_current_scene(const char* name);
const char* current_scene();
uint32_t traced_position();
uint32_t traced_row();
// A seek's restart puts back what the show last saw at that moment.
void trace_restore_music(uint32_t position, uint32_t row);

} // namespace platform

// The show's scene slots announce themselves (scene names: opening objects tree slideshow disc
// greetings scroller).
void scene_started(const char* name);
void scene_ended(const char* name);
