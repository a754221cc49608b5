#include "kernel32/prefix.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

namespace platform {

std::string prefix_dir() {
    if (const char* p = std::getenv("INFOGLEAN_PREFIX"); p && *p) return p;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/infoglean";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/infoglean";
}

std::string native_path(std::string_view path) {
    const bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    // A '\' is an ordinary character in a POSIX name: a path that names something as given is it.
    if (!drive && path.find('\\') != std::string_view::npos) {
        struct stat st;
        if (lstat(std::string(path).c_str(), &st) == 0) return std::string(path);
    }
    std::string out;
    if (drive) {
        out = prefix_dir() + "/drive_";
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
        path.remove_prefix(2);
        if (!path.empty() && path[0] != '\\' && path[0] != '/') out += '/';
    }
    for (char c : path) out += (c == '\\') ? '/' : c;
    return out;
}

void make_drive_root(std::string_view path) {
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        make_dirs(native_path(path.substr(0, 2)));
}

bool make_dirs(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Asks the file system because create_directories also returns false when the folder already
    // existed.
    return std::filesystem::is_directory(dir, ec);
}

}  // namespace platform
