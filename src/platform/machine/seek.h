// Moving through the show: a seek restarts the show's code at the scene that holds the moment
// and runs it, unseen and unheard, on the virtual clock to that moment (the run-up); then the
// front end carries on from there. The show's code never learns that it was moved.
#pragma once
#include "platform/machine/clock.h"

#include <array>

namespace platform {

// Thrown out of the show's waits when a seek takes it: it unwinds the running scene back to
// run_show. Not a std::exception, so that nothing but run_show takes it.
struct ShowRestart {};

// The show's spine hands over its scenes: `play(first, restart)` plays the show from scene
// `first` to its end; `restart` means a seek entered it again there (each module then plays
// from its own start, as in a whole run). Returns when the show has ended.
void run_show(int first_scene, void (*play)(int first, bool restart));

// Requests from a front end (main flow only). They are taken at the show's next wait.
void seek_to(double show_seconds); // show time: seconds from the first scene's start
void seek_by(double seconds);      // from the moment shown now
void seek_scene(int delta);        // -1: this scene's start (the one before within 1 s of it)
void seek_home();                  // the first scene's start
void seek_step(int frames);        // frame-clock ticks from the one shown now
bool seek_pending();

// What the seek bar or overlay shows.
struct SeekInfo {
    double now_s = 0; // show time shown now
    double end_s = 0; // the show's length, once a run or run-up reached its end
    int scene = -1;   // the scene shown (index in show order)
    std::array<double, 7> scene_start_s{}; // show time of each scene's start; < 0: not known yet
    double last_seek_ms = 0;               // how long the last seek's run-up took (wall time)
    double since_seek_s = 1e9;             // wall seconds since the last seek landed
};
SeekInfo seek_info();
double seek_show_time();

// The platform's own hooks.
// Sets up a run (the --start of the options, if any).
void seek_start(double start_seconds, bool has_start);
// The show announces scene `index` (restart points are taken here).
void seek_scene_starting(int index);
// The kit started playing a module from its start.
void seek_module_started();
// False while a run-up runs: nothing of it is shown, heard or traced.
bool seek_presenting();
// The show ended: a run-up that never landed means its moment lies past the end.
void seek_show_ended();

} // namespace platform
