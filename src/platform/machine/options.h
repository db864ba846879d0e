// The port's own command-line options (those that start with --).
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Options {
    bool headless = false;
    bool fullscreen = false;
    bool no_sync = false;      // pretend the refresh measurement cannot lock
    int scale = 0;             // window scale (0: 1280x960)
    std::optional<double> fps; // frame clock; 0 = no wait
    std::string keys;          // key script
    std::string trace;         // trace file
    std::string record;        // video file
    int record_width = 0;      // 0: the format's own size (320x200; 1440x1080 for .mp4)
    int record_height = 0;
    std::string frames;             // frame-dump folder
    std::string frame_sums;         // one checksum per frame, to this file
    std::string wav;                // sound of a headless run
    std::string scene;              // start at this scene
    std::string until;              // end as this scene begins
    std::optional<double> duration; // seconds of show time, from the start
    std::string flash_report;       // flash report file ("-": standard output)
    bool reduce_flashing = false;   // the display-side flash limiter
    int show_argc = 1; // the argument count the show sees (program name + its arguments)
};

enum class ParseOutcome { run, exit_success, exit_usage };

struct ParseResult {
    ParseOutcome outcome = ParseOutcome::run;
    Options options;
    std::string message; // help or version text (stdout) or the one-line error (stderr)
};

ParseResult parse_options(int argc, char** argv);

// The scenes in show order, as the port names them (trace, progress line, --scene).
constexpr int SCENE_COUNT = 7;
constexpr const char* SCENE_NAMES[SCENE_COUNT] = {"opening", "objects",   "tree",    "slideshow",
                                                  "disc",    "greetings", "scroller"};
// Index in show order, -1 for an unknown name.
int scene_index(const std::string& name);
std::string help_text();

} // namespace platform
