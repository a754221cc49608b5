#include "advapi32/change_counter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace platform::registry {
namespace {
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free, "the count is shared between processes");
}

ChangeCounter::ChangeCounter(const std::string& hive_file) {
    std::string path = hive_file + "-changes";
    int prot = PROT_READ | PROT_WRITE;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        // A hive this process may only read still follows the changes others make.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        prot = PROT_READ;
    }
    if (fd < 0) return;
    struct stat st {};
    // A new file reads as zeros: an even count, no change under way.
    bool sized = fstat(fd, &st) == 0 && (static_cast<size_t>(st.st_size) >= sizeof(uint64_t) ||
                                          ((prot & PROT_WRITE) && ftruncate(fd, sizeof(uint64_t)) == 0));
    if (sized) {
        void* p = mmap(nullptr, sizeof(uint64_t), prot, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) count_ = static_cast<uint64_t*>(p);
    }
    ::close(fd);
}

ChangeCounter::~ChangeCounter() {
    if (count_) munmap(count_, sizeof(uint64_t));
}

void ChangeCounter::begin_change() {
    if (!count_) return;
    std::atomic_ref<uint64_t> count(*count_);
    uint64_t c = count.load();
    count.store(c + ((c & 1) ? 2 : 1));  // odd; a count left odd by a dead writer still moves on
}

void ChangeCounter::end_change() {
    if (!count_) return;
    std::atomic_ref<uint64_t> count(*count_);
    count.store((count.load() | 1) + 1);
}

uint64_t ChangeCounter::stable_count() const {
    if (!count_) return kUntrusted;
    uint64_t c = std::atomic_ref<uint64_t>(*count_).load();
    return (c & 1) ? kUntrusted : c;
}

}  // namespace platform::registry
