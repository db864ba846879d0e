// Where the show's files are: the current folder, the installed package, or a build tree.
#include "platform/machine/data_files.h"

#include "platform/machine/console.h"

#include "platform/machine/system_files.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {
std::string last_file;
uint64_t writes_at_last_file = 0;
} // namespace

bool build_tree_program(const std::string& exe) {
    std::error_code ec;
    fs::path beside = fs::absolute(exe, ec).parent_path();
    if (ec || exe.empty()) return false;
    return fs::exists(beside / "CMakeCache.txt", ec) || fs::is_directory(beside / "data", ec);
}

std::vector<std::string> data_folders(const std::string& exe) {
    std::vector<fs::path> candidates;
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    if (!ec) candidates.push_back(here);
    if (!exe.empty()) {
        fs::path beside = fs::absolute(exe, ec).parent_path();
        if (!ec) {
            if (build_tree_program(exe))
                candidates.push_back(beside / "data");
            else
                candidates.push_back(beside / ".." / "share" / "games" / "zelkmirl");
        }
    }
    std::vector<std::string> folders;
    for (const fs::path& c : candidates) {
        std::string folder = c.lexically_normal().string();
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        bool named = false;
        for (const std::string& f : folders) named = named || f == folder;
        if (!named) folders.push_back(folder);
    }
    return folders;
}

std::string find_in_folders(const std::string& name, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        fs::path path = fs::path(folder) / name;
        std::error_code ec;
        // Anything by that name counts: a user's unreadable or broken file still wins.
        if (fs::exists(path, ec)) return path.string();
    }
    return {};
}

std::string not_found_line(const std::string& name, const std::vector<std::string>& folders,
                           bool build_tree) {
    std::string line = "zelkmirl: " + name + " is in none of ";
    for (size_t i = 0; i < folders.size(); ++i) line += (i ? ", " : "") + folders[i];
    // A build makes its data; an installed program has it from its package.
    return line + (build_tree ? " (start the show with ./run.sh, which builds its data)"
                              : " (reinstall the package: apt install --reinstall zelkmirl)");
}

std::string last_show_file() {
    return last_file;
}
bool show_spoke_after_last_file() {
    return console_output_writes() != writes_at_last_file;
}

#ifndef __EMSCRIPTEN__
namespace {
// The file the show reads from now on, as an absolute path; empty when none was found.
std::string note_show_file(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    last_file = ec ? path : absolute.lexically_normal().string();
    writes_at_last_file = console_output_writes();
    return path;
}
} // namespace
#endif

#ifdef __EMSCRIPTEN__
// The page puts every file in the current folder of its virtual file system.
std::string show_file_path(const char* name) {
    return name;
}
#else
std::string show_file_path(const char* name) {
    const std::string plain = name;
    std::error_code ec;
    if (plain.empty()) return plain;
    if (plain.find('/') != std::string::npos || fs::exists(plain, ec)) return note_show_file(plain);
    const std::string program = program_file();
    const std::vector<std::string> folders = data_folders(program);
    std::string found = find_in_folders(plain, folders);
    if (!found.empty()) return note_show_file(found);
    last_file.clear();
    static std::set<std::string> reported;
    if (reported.insert(plain).second) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n",
                     not_found_line(plain, folders, build_tree_program(program)).c_str());
        std::fflush(stderr);
    }
    return plain;
}
#endif

std::FILE* open_show_file(const char* name, const char* mode) {
    return std::fopen(show_file_path(name).c_str(), mode);
}

} // namespace platform
