#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quartz/media/byte_source.h"

namespace media {

FileByteSource::~FileByteSource() {
    if (fd_ >= 0) ::close(fd_);
}

int FileByteSource::open(const std::string& path) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        length_ = -1;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int error = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
        ::close(fd);
        return error;
    }
    fd_ = fd;
    length_ = st.st_size;
    return 0;
}

int64_t FileByteSource::read_at(int64_t offset, uint8_t* buffer, int64_t size) {
    if (fd_ < 0 || offset < 0) return -1;
    int64_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd_, buffer + done, size_t(size - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

}  // namespace media
