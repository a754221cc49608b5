#include "advapi32/sound_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace platform::registry {
namespace {

// The file's identity and the times of its last write and status change, to the nanosecond.
struct Record {
    uint64_t magic = 0;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;
    bool operator==(const Record&) const = default;
};
constexpr uint64_t kMagic = 0x4b52414d444e554fULL;  // any other content is no mark

bool record_of(const std::string& file, Record& out) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    out.magic = kMagic;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.size = static_cast<uint64_t>(st.st_size);
    out.modified_s = st.st_mtim.tv_sec;
    out.modified_ns = st.st_mtim.tv_nsec;
    out.changed_s = st.st_ctim.tv_sec;
    out.changed_ns = st.st_ctim.tv_nsec;
    return true;
}

}  // namespace

SoundMark::SoundMark(const std::string& hive_file) : file_(hive_file), mark_(hive_file + "-sound") {}

bool SoundMark::holds() const {
    Record now, marked;
    if (!record_of(file_, now)) return false;
    int fd = ::open(mark_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool whole = ::pread(fd, &marked, sizeof marked, 0) == static_cast<ssize_t>(sizeof marked);
    ::close(fd);
    return whole && marked == now;
}

void SoundMark::renew() const {
    Record now;
    if (!record_of(file_, now)) return;
    int fd = ::open(mark_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // A record cut short by a full disk or a crash matches no file: it only costs a check.
    if (::pwrite(fd, &now, sizeof now, 0) != static_cast<ssize_t>(sizeof now)) (void)::ftruncate(fd, 0);
    ::close(fd);
}

}  // namespace platform::registry
