// Writers lock the file they read (flock) and replace it by renaming a finished copy over it. A
// writer that waited for the lock may find that the name now leads to the newer file, and starts
// over on that one. A file that does not exist yet is made by a rename that refuses to replace, so
// two creators cannot both win.
#include "kernel32/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int read_all(int fd, std::string& out) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

int write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Writes the text to a new file beside path and flushes it to disk. The mode goes through the
// umask for a new file (mode_from_file < 0), or is copied from the file being replaced.
int write_sibling(const std::string& path, const std::string& text, int mode_from_file, std::string& sibling) {
    static std::atomic<unsigned> counter{0};
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = path.substr(dir.size());
    for (;;) {
        sibling = dir + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
        int fd = open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return errno;
        Fd file(fd);
        int error = write_all(fd, text);
        if (!error && mode_from_file >= 0 && fchmod(fd, static_cast<mode_t>(mode_from_file)) != 0) error = errno;
        if (!error && fdatasync(fd) != 0) error = errno;
        if (error) unlink(sibling.c_str());
        return error;
    }
}

// Moves the finished copy to path when nothing is there yet: EEXIST when something is.
int create_from(const std::string& sibling, const std::string& path) {
    if (renameat2(AT_FDCWD, sibling.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // The file system cannot rename without replacing; a hard link refuses to replace as well.
        error = link(sibling.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    unlink(sibling.c_str());
    return error;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::string& path, int* error) {
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        *error = errno;
        return std::nullopt;
    }
    std::string text;
    if (int e = read_all(fd.get(), text)) {
        *error = e;
        return std::nullopt;
    }
    *error = 0;
    return text;
}

int update_file_atomically(const std::string& given_path,
                           const std::function<std::optional<std::string>(const std::optional<std::string>&)>& edit) {
    // A symbolic link stays a link: the file it leads to is the one replaced.
    std::string path = given_path;
    if (char real[PATH_MAX]; realpath(given_path.c_str(), real)) path = real;

    for (;;) {
        Fd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (fd.get() < 0) {
            if (errno != ENOENT) return errno;
            std::optional<std::string> text = edit(std::nullopt);
            if (!text) return 0;
            std::string sibling;
            if (int e = write_sibling(path, *text, -1, sibling)) return e;
            int e = create_from(sibling, path);
            if (e == EEXIST) continue;  // another writer made it meanwhile: edit that one
            return e;
        }
        while (flock(fd.get(), LOCK_EX) != 0)
            if (errno != EINTR) return errno;
        struct stat locked, current;
        if (fstat(fd.get(), &locked) != 0) return errno;
        if (stat(path.c_str(), &current) != 0 || current.st_ino != locked.st_ino || current.st_dev != locked.st_dev)
            continue;  // replaced while we waited for the lock

        std::string old;
        if (int e = read_all(fd.get(), old)) return e;
        std::optional<std::string> text = edit(old);
        if (!text) return 0;
        std::string sibling;
        if (int e = write_sibling(path, *text, static_cast<int>(locked.st_mode & 07777), sibling)) return e;
        if (rename(sibling.c_str(), path.c_str()) != 0) {
            int e = errno;
            unlink(sibling.c_str());
            return e;
        }
        return 0;  // the lock goes with the old file's descriptor
    }
}

}  // namespace platform
