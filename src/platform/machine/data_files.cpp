// Where the show's files are: the current folder, the installed package, or a build tree.
#include "platform/machine/data_files.h"

#include "platform/machine/system_files.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

std::vector<std::string> data_folders(const std::string& exe) {
    std::vector<fs::path> candidates;
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    if (!ec) candidates.push_back(here);
    if (!exe.empty()) {
        fs::path beside = fs::absolute(exe, ec).parent_path();
        if (!ec) {
            candidates.push_back(beside / ".." / "share" / "games" / "zelkmirl");
            candidates.push_back(beside / "data");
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

std::string not_found_line(const std::string& name, const std::vector<std::string>& folders) {
    std::string line = "zelkmirl: " + name + " is in none of ";
    for (size_t i = 0; i < folders.size(); ++i) line += (i ? ", " : "") + folders[i];
    return line + " (install the zelkmirl package, or start the show with ./run.sh)";
}

#ifdef __EMSCRIPTEN__
// The page puts every file in the current folder of its virtual file system.
std::string show_file_path(const char* name) {
    return name;
}
#else
std::string show_file_path(const char* name) {
    const std::string plain = name;
    std::error_code ec;
    if (plain.empty() || plain.find('/') != std::string::npos || fs::exists(plain, ec))
        return plain;
    const std::vector<std::string> folders = data_folders(program_file());
    std::string found = find_in_folders(plain, folders);
    if (!found.empty()) return found;
    static std::set<std::string> reported;
    if (reported.insert(plain).second) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", not_found_line(plain, folders).c_str());
        std::fflush(stderr);
    }
    return plain;
}
#endif

std::FILE* open_show_file(const char* name, const char* mode) {
    return std::fopen(show_file_path(name).c_str(), mode);
}

} // namespace platform
