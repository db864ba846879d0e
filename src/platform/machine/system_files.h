// Files as each system names and makes them (system_files_posix.cpp, system_files_windows.cpp).
#pragma once
#include <string>

namespace platform {

// The running program's absolute path; empty when the system cannot say.
std::string program_file();
// The file that swallows what is written to it.
const char* null_device();
// The file can be made where it is asked for (a program started later replaces it); when not,
// errno says why.
bool can_create(const std::string& path);

} // namespace platform
