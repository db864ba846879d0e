// The recorder's progress line: where the show is, and how fast it is being recorded.
#include "platform/recording/recorder_progress.h"

#include <array>
#include <cstdio>

namespace platform {

// Builds one status line from a scene name, a show time and a wall time; progress_text words its
// first part by whether scene_number finds the name in its fixed list.
int scene_number(const std::string& name) {
    static const std::array<const char*, 7> names = {"opening", "objects",   "tree",    "slideshow",
                                                     "disc",    "greetings", "scroller"};
    for (size_t i = 0; i < names.size(); ++i)
        if (name == names[i]) return static_cast<int>(i) + 1;
    return 0;
}

std::string progress_text(const std::string& scene, Nanos show_time, double wall_seconds) {
    char where[64];
    int number = scene_number(scene);
    if (number > 0)
        std::snprintf(where, sizeof where, "scene %d of 7 (%s)", number, scene.c_str());
    else
        std::snprintf(where, sizeof where, "starting");
    // Whole tenths of a second, cut off and not rounded: 62.58 s gives 625, printed as 1:02.5.
    long long tenths = show_time / 100'000'000;
    char line[160];
    int n = std::snprintf(line, sizeof line, "recording: %s, %lld:%02lld.%lld of show", where,
                          tenths / 600, tenths / 10 % 60, tenths % 10);
    // snprintf returns the length it needed, so the speed is appended only after a part that
    // fitted.
    if (wall_seconds > 0.05 && n > 0 && n < static_cast<int>(sizeof line))
        std::snprintf(line + n, sizeof line - n, ", %.1fx real time",
                      static_cast<double>(show_time) / 1e9 / wall_seconds);
    return line;
}

} // namespace platform
