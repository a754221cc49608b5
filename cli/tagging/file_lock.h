// One tag run at a time per file: a run that finds another's journal must not roll back a write
// still under way, nor write on top of it.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace cli::tagging {

class FileLock {
public:
    // Held until destroyed, unless another process holds it or the file cannot be opened.
    explicit FileLock(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (m_fd >= 0 && flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            m_busy = true;
            close(m_fd);
            m_fd = -1;
        }
    }
    ~FileLock() {
        if (m_fd >= 0) close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return m_fd >= 0; }
    bool Busy() const { return m_busy; }  // another process holds it

private:
    int m_fd;
    bool m_busy = false;
};

}  // namespace cli::tagging
