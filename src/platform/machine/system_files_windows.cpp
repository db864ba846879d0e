// Files on Windows: the module's own file name, NUL, and files opened in binary mode.
#include "platform/machine/system_files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <vector>
#include <windows.h>

namespace platform {

std::string program_file() {
    std::vector<wchar_t> wide(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
        if (n == 0) return {};
        if (n < wide.size()) {
            wide.resize(n);
            break;
        }
        wide.resize(wide.size() * 2); // cut short: a longer name than the buffer
    }
    // In the code page the C library opens files with, as the show's own names are.
    int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
    std::string path(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), path.data(), bytes,
                        nullptr, nullptr);
    return path;
}

const char* null_device() {
    return "NUL";
}

bool can_create(const std::string& path) {
    int fd =
        _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return false;
    _close(fd);
    return true;
}

} // namespace platform
