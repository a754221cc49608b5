#include "advapi32/change_counter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cerrno>

namespace platform::registry {
namespace {
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free, "the count is shared between processes");

long error_for(int err) { return err == ENOSPC || err == EDQUOT ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED; }
}  // namespace

ChangeCounter::ChangeCounter(const std::string& hive_file) : write_error_(ERROR_ACCESS_DENIED) {
    std::string path = hive_file + "-changes";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // The page must really exist before it is mapped for writing: a page the file system
        // cannot provide later would kill the process at its first touch (SIGBUS). A new file reads
        // as zeros: an even count, no change under way.
        int err = posix_fallocate(fd, 0, sizeof(uint64_t));
        write_error_ = err == 0 ? ERROR_SUCCESS : error_for(err);
    } else {
        write_error_ = error_for(errno);
        // A hive this process may only read still follows the changes others make.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) return;
    int prot = write_error_ == ERROR_SUCCESS ? PROT_READ | PROT_WRITE : PROT_READ;
    // Reading a page past the end of the file would kill the process too: a file too short to
    // hold the count (made by a process that could not allocate it) is not mapped.
    struct stat st {};
    if (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= sizeof(uint64_t)) {
        void* p = mmap(nullptr, sizeof(uint64_t), prot, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) count_ = static_cast<uint64_t*>(p);
    }
    ::close(fd);
    if (!count_ && write_error_ == ERROR_SUCCESS) write_error_ = ERROR_ACCESS_DENIED;
}

ChangeCounter::~ChangeCounter() {
    if (count_) munmap(count_, sizeof(uint64_t));
}

uint64_t ChangeCounter::begin_change() {
    if (!count_ || write_error_ != ERROR_SUCCESS) return kUntrusted;
    std::atomic_ref<uint64_t> count(*count_);
    uint64_t c = count.load();
    count.store(c + ((c & 1) ? 2 : 1));  // odd; a count left odd by a dead writer still moves on
    return c;
}

uint64_t ChangeCounter::end_change(uint64_t began) {
    if (!count_ || write_error_ != ERROR_SUCCESS) return kUntrusted;
    std::atomic_ref<uint64_t> count(*count_);
    uint64_t odd = began + ((began & 1) ? 2 : 1);  // what begin_change set
    if (count.compare_exchange_strong(odd, odd + 1)) return odd + 1;
    return odd;  // another writer's change under way: it ends the count
}

uint64_t ChangeCounter::stable_count() const {
    if (!count_) return kUntrusted;
    uint64_t c = std::atomic_ref<uint64_t>(*count_).load();
    return (c & 1) ? kUntrusted : c;
}

}  // namespace platform::registry
