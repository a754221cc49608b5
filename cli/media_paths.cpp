#include "media_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "base64.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// Containers and codecs the media parser and decoder read, less what the manager refuses by
// extension (video and MPEG systems: avi, mov, mpg …; MIDI). Video containers are here for the
// audio they carry; one without audio is told so when scanned.
const char* const kAudioExtensions[] = {"wav", "w64",  "mp3", "mp2",  "flac", "ogg", "oga", "opus", "spx",
                                        "m4a", "m4b",  "mp4", "aac",  "wma",  "aif", "aiff", "aifc", "caf",
                                        "au",  "wv",   "tta", "ape",  "mpc",  "ac3", "dts",  "dsf", "dff",
                                        "mka", "mkv",  "webm"};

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

bool Matches(const std::vector<std::string>& globs, const std::string& name, const std::string& below) {
    for (const std::string& glob : globs) {
        const bool onPath = glob.find('/') != std::string::npos;
        if (fnmatch(glob.c_str(), (onPath ? below : name).c_str(), FNM_CASEFOLD | (onPath ? FNM_PATHNAME : 0)) == 0)
            return true;
    }
    return false;
}

class FolderWalk {
public:
    FolderWalk(const WalkOptions& options, std::vector<MediaTarget>& out) : m_options(options), m_out(out) {}
    const std::vector<std::string>& SkippedLinks() const { return m_skippedLinks; }

    void Walk(const std::string& folder) {
        std::vector<MediaTarget> found;
        Visit(Canonical(folder), "", true, found);
        std::sort(found.begin(), found.end(), [](const MediaTarget& a, const MediaTarget& b) { return a.path < b.path; });
        for (MediaTarget& t : found) {
            if (!t.folder) t.problem = OpenProblem(t.path);
            m_out.push_back(std::move(t));
        }
    }

private:
    // `below` is the path under the folder given, "" for the folder itself. In a canonical folder, a
    // file that is no link is named canonically already: resolving it again would cost a look-up per
    // folder of its path.
    void Visit(const std::string& dir, const std::string& below, bool canonical, std::vector<MediaTarget>& found) {
        struct stat st;
        if (stat(dir.c_str(), &st) == 0 && !m_visited.insert({st.st_dev, st.st_ino}).second) return;  // a loop
        DIR* d = opendir(dir.c_str());
        if (!d) {
            found.push_back({dir, std::string("the folder cannot be read: ") + std::strerror(errno), true});
            return;
        }
        struct Folder {
            std::string path, below;
            bool canonical;
        };
        std::vector<Folder> folders;
        int readError = 0;
        for (;;) {
            errno = 0;  // readdir tells an error from the end only through errno
            const dirent* e = readdir(d);
            if (!e) {
                readError = errno;
                break;
            }
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = dir + "/" + name, sub = below.empty() ? name : below + "/" + name;
            if (Matches(m_options.exclude, name, sub)) continue;
            struct stat link, target;
            if (lstat(path.c_str(), &link) != 0) continue;  // gone while we looked
            const bool isLink = S_ISLNK(link.st_mode);
            if (isLink && stat(path.c_str(), &target) != 0) continue;  // a dangling link names nothing
            const struct stat& what = isLink ? target : link;
            if (S_ISDIR(what.st_mode)) {
                if (!isLink || m_options.followSymlinks) folders.push_back({path, sub, canonical && !isLink});
                else m_skippedLinks.push_back(path);
            } else if (S_ISREG(what.st_mode) && Taken(name, sub)) {
                found.push_back({canonical && !isLink ? path : Canonical(path), {}});
            }
        }
        closedir(d);
        if (readError) found.push_back({dir, std::string("the folder cannot be read: ") + std::strerror(readError), true});
        for (const Folder& f : folders) Visit(f.path, f.below, f.canonical, found);
    }

    bool Taken(const std::string& name, const std::string& below) const {
        if (name.rfind("._", 0) == 0) return false;  // AppleDouble: the resource fork of the file beside it
        if (!m_options.include.empty()) return Matches(m_options.include, name, below);
        return HasAudioExtension(name);
    }

    const WalkOptions& m_options;
    std::vector<MediaTarget>& m_out;
    std::set<std::pair<dev_t, ino_t>> m_visited;
    std::vector<std::string> m_skippedLinks;
};

}  // namespace

bool HasAudioExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    for (const char* ext : kAudioExtensions)
        if (strcasecmp(path.c_str() + dot + 1, ext) == 0) return true;
    return false;
}

std::string AudioExtensionList() {
    std::string list;
    for (const char* ext : kAudioExtensions) list += (list.empty() ? "" : ", ") + std::string(ext);
    return list;
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::vector<MediaTarget> CollectMediaFiles(const std::vector<std::string>& arguments, const WalkOptions& walk) {
    std::vector<MediaTarget> targets;
    FolderWalk folders(walk, targets);
    for (const std::string& argument : arguments) {
        std::error_code ec;
        fs::file_status status = fs::status(argument, ec);
        if (ec || !fs::exists(status)) {
            targets.push_back({argument, ec && ec != std::errc::no_such_file_or_directory ? ec.message()
                                                                                        : "no such file or directory"});
        } else if (fs::is_directory(status)) {
            folders.Walk(argument);
        } else if (!fs::is_regular_file(status)) {
            targets.push_back({argument, "not a regular file"});
        } else {
            std::string path = Canonical(argument);
            targets.push_back({path, OpenProblem(path)});
        }
    }
    for (const std::string& link : folders.SkippedLinks())
        std::fprintf(stderr, "infoglean: not following %s, a link to a folder (--follow-symlinks follows links)\n",
                     link.c_str());
    // The manager keeps the path in UTF-16, as on Windows: bytes that are not UTF-8 would come back
    // as other characters, naming no file. Refused now, in words, instead of failing in a job.
    for (MediaTarget& t : targets)
        if (t.problem.empty() && !IsUtf8(t.path))
            t.problem = "the name is not valid UTF-8, which the manager cannot carry (it keeps paths in UTF-16); "
                        "rename it in UTF-8 (convmv -f latin1 -t utf-8 --notest does) to scan it";
    // The first mention of a file counts; a path that could not be used is kept each time.
    std::set<std::string> seen;
    std::erase_if(targets, [&](const MediaTarget& t) { return t.problem.empty() && !seen.insert(t.path).second; });
    return targets;
}

}  // namespace cli
