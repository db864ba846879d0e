// The show's own files (the data file and the two modules), found by their plain names from
// wherever the show was started.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// True when the executable `exe` is a build's (a CMakeCache.txt or a data folder beside it);
// otherwise it is taken to be installed.
bool build_tree_program(const std::string& exe);

// The folders a show file is looked for in, in order: the current folder (a user's own files
// there win), then, for an installed program, its package's data folder relative to the
// executable `exe` (<exe>/../share/games/zelkmirl), or for a build's program its data folder
// beside it (<exe>/data). Absolute and normalised, each named once.
std::vector<std::string> data_folders(const std::string& exe);

// The path of `name` in the first folder that holds it as a file; empty when none does.
std::string find_in_folders(const std::string& name, const std::vector<std::string>& folders);

// The one line naming the folders searched for `name` and the fix that applies.
std::string not_found_line(const std::string& name, const std::vector<std::string>& folders,
                           bool build_tree);

// The absolute path of the show file found last (what the show read when it stopped on bad
// data); empty when the last one asked for was found nowhere.
std::string last_show_file();
// The show printed something after it asked for that file (a message about it, or a later one).
bool show_spoke_after_last_file();

// The path to open for the show file `name`: `name` itself when the current folder has it,
// else where the lookup found it. When no folder has it, the line above goes to stderr (once
// per name) and `name` comes back, so the show's own open fails with its own message.
// A name with a folder in it is used as it is.
std::string show_file_path(const char* name);
// std::fopen of show_file_path(name).
std::FILE* open_show_file(const char* name, const char* mode);

} // namespace platform
