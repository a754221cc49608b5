#include "media_paths.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace cli {

namespace {

const char* const kAudioExtensions[] = {"wav", "mp3", "flac", "ogg", "oga", "opus", "m4a", "aac", "wma", "aif", "aiff", "wv", "ape", "mpc"};

std::string Canonical(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? fs::absolute(p, ec).lexically_normal().string() : c.string();
}

// A file we cannot open is reported now, not after a job has tried to decode it.
std::string OpenProblem(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    return {};
}

void AddFolder(const std::string& argument, std::vector<MediaTarget>& out) {
    std::error_code ec;
    std::vector<std::string> found;
    fs::recursive_directory_iterator it(argument, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) {
        out.push_back({argument, ec.message()});
        return;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && HasAudioExtension(it->path().filename().string()))
            found.push_back(Canonical(it->path()));
    }
    if (ec) out.push_back({argument, ec.message()});
    std::sort(found.begin(), found.end());
    for (std::string& path : found) {
        std::string problem = OpenProblem(path);
        out.push_back({std::move(path), std::move(problem)});
    }
}

}  // namespace

bool HasAudioExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    for (const char* ext : kAudioExtensions)
        if (strcasecmp(path.c_str() + dot + 1, ext) == 0) return true;
    return false;
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::vector<MediaTarget> CollectMediaFiles(const std::vector<std::string>& arguments) {
    std::vector<MediaTarget> targets;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        fs::file_status status = fs::status(argument, ec);
        if (ec || !fs::exists(status)) {
            targets.push_back({argument, ec && ec != std::errc::no_such_file_or_directory ? ec.message()
                                                                                        : "no such file or directory"});
        } else if (fs::is_directory(status)) {
            AddFolder(argument, targets);
        } else if (!fs::is_regular_file(status)) {
            targets.push_back({argument, "not a regular file"});
        } else {
            std::string path = Canonical(argument);
            targets.push_back({path, OpenProblem(path)});
        }
    }
    // The first mention of a file counts; a path that could not be used is kept each time.
    std::set<std::string> seen;
    std::erase_if(targets, [&](const MediaTarget& t) { return t.problem.empty() && !seen.insert(t.path).second; });
    return targets;
}

}  // namespace cli
