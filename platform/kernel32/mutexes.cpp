// Mutexes, shared by name between the processes of one platform prefix.
//
// Within a process a mutex is one object for every handle to its name: its owning thread and how
// often that thread waited on it. Between processes it is a small file under the prefix, and
// locks on its bytes, taken through the file's own open description (so that each object's locks
// are its own, and go when its process dies, however it ends):
//   byte 0  held exclusively by the process whose thread owns the mutex; the byte itself reads 1
//           while an owner holds it, so that the next owner can tell that one died owning it;
//   byte 1  held shared by every process that has the mutex open: whether a name already exists;
//   byte 2  held exclusively while a process looks at byte 1 and joins, so that two processes
//           creating one name at once agree on which of them made it.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kernel32/handles.h"
#include "kernel32/prefix.h"
#include "kernel32/win32_errors.h"

namespace {

constexpr off_t kOwnerByte = 0, kOpenByte = 1, kJoinByte = 2;

// An OFD lock on one byte: F_WRLCK, F_RDLCK or F_UNLCK. `wait` blocks until it is granted.
int lock_byte(int fd, off_t byte, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// True when a description other than this one holds a lock on the byte.
bool byte_locked_elsewhere(int fd, off_t byte) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

class Mutex : public platform::KernelObject {
public:
    // `fd` is the name's file; -1 for an unnamed mutex.
    explicit Mutex(int fd) : fd_(fd) {}
    ~Mutex() override {
        if (fd_ < 0) return;
        // The last holder of a name takes its file with it, as Windows drops an object with its last
        // handle: a scan that locks each file it reads leaves no file per track behind. Under byte
        // 2, so that no process joins the file in between; one that opened it before finds it gone
        // once it holds byte 2, and opens the name afresh.
        if (!path_.empty() && lock_byte(fd_, kJoinByte, F_WRLCK, true) == 0) {
            lock_byte(fd_, kOpenByte, F_UNLCK, false);
            if (!byte_locked_elsewhere(fd_, kOpenByte)) unlink(path_.c_str());
        }
        close(fd_);  // lets go of every lock it held
    }

    DWORD wait(DWORD milliseconds) {
        const DWORD me = GetCurrentThreadId();
        using clock = std::chrono::steady_clock;
        const bool forever = milliseconds == INFINITE;
        const auto deadline = clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
        std::unique_lock lock(mutex_);
        if (lost_) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (owner_ == me) {
            ++count_;
            return WAIT_OBJECT_0;
        }
        auto free = [this] { return owner_ == 0; };
        if (forever)
            released_.wait(lock, free);
        else if (!released_.wait_until(lock, deadline, free))
            return WAIT_TIMEOUT;
        // Claimed in this process; the other processes are waited for outside the lock, so that a
        // thread of this one that owns nothing never waits behind them.
        owner_ = me;
        count_ = 1;
        if (fd_ < 0) return WAIT_OBJECT_0;
        lock.unlock();
        int error = 0;
        if (forever) {
            error = lock_byte(fd_, kOwnerByte, F_WRLCK, true);
        } else {
            while ((error = lock_byte(fd_, kOwnerByte, F_WRLCK, false)) == EAGAIN || error == EACCES) {
                if (clock::now() >= deadline) break;
                Sleep(1);
            }
        }
        if (error != 0) {
            lock.lock();
            give_up();
            if (error == EAGAIN || error == EACCES) return WAIT_TIMEOUT;
            SetLastError(platform::win32_error_from_errno(error));
            return WAIT_FAILED;
        }
        unsigned char mark = 0;
        const bool abandoned = pread(fd_, &mark, 1, kOwnerByte) == 1 && mark == 1;
        mark = 1;
        if (pwrite(fd_, &mark, 1, kOwnerByte) != 1) {
            int write_error = errno;
            lock_byte(fd_, kOwnerByte, F_UNLCK, false);
            lock.lock();
            give_up();
            SetLastError(platform::win32_error_from_errno(write_error));
            return WAIT_FAILED;
        }
        return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }

    BOOL release() {
        std::lock_guard lock(mutex_);
        if (owner_ != GetCurrentThreadId()) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        if (--count_ > 0) return TRUE;
        if (fd_ >= 0) {
            const unsigned char mark = 0;
            // Released on purpose: were the byte to stay 1, the next owner would take it as
            // abandoned, which is the safer error.
            (void)!pwrite(fd_, &mark, 1, kOwnerByte);
            lock_byte(fd_, kOwnerByte, F_UNLCK, false);
        }
        give_up();
        return TRUE;
    }

    // A mutex that no process had open: a mark left by an owner that died with the last holder
    // means nothing now. With `owned` the calling thread owns it at once. Called before any other
    // process can join (byte 2 held).
    bool start_fresh(bool owned) {
        const unsigned char mark = owned ? 1 : 0;
        if (owned && lock_byte(fd_, kOwnerByte, F_WRLCK, false) != 0) return false;
        if (pwrite(fd_, &mark, 1, kOwnerByte) != 1) return false;
        if (owned) {
            owner_ = GetCurrentThreadId();
            count_ = 1;
        }
        return true;
    }

    // The name's file at `path` holds byte 1 for this mutex now.
    void joined(std::string path) { path_ = std::move(path); }

    // For a forked child: the file's description is its parent's too, and with it the locks, so
    // the child lets go of it; the handles it inherited fail from then on. Touches no lock: a
    // thread of the parent that held one is not in the child.
    void leave_in_child() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        lost_ = true;
    }

private:
    // With mutex_ held.
    void give_up() {
        owner_ = 0;
        count_ = 0;
        released_.notify_one();
    }

    int fd_;
    std::string path_;  // set once the file is joined
    bool lost_ = false;
    std::mutex mutex_;
    std::condition_variable released_;
    DWORD owner_ = 0;  // thread id; 0 when free
    unsigned long count_ = 0;
};

// The named mutexes this process has open, by file.
struct NameTable {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Mutex>> by_file;
};

// Never destroyed: handles may still be closed by static destructors of other modules at exit.
NameTable& names() {
    static auto* t = new NameTable;
    return *t;
}

void lock_names() { names().mutex.lock(); }
void unlock_names() { names().mutex.unlock(); }
void leave_names_in_child() {
    NameTable& t = names();
    for (auto& [file, weak] : t.by_file)
        if (auto m = weak.lock()) m->leave_in_child();
    t.by_file.clear();
    t.mutex.unlock();
}
[[maybe_unused]] const int g_fork_handlers = pthread_atfork(lock_names, unlock_names, leave_names_in_child);

// The file standing for the name: every byte but the separators and '%' kept as it is.
std::string file_for(const std::string& name) {
    std::string n = name;
    if (n.rfind("Local\\", 0) == 0) n.erase(0, 6);  // one namespace with plain names, as on Windows
    std::string escaped;
    for (unsigned char c : n) {
        if (c < 0x20 || c == '/' || c == '\\' || c == '%' || c >= 0x7F) {
            const char hex[] = "0123456789ABCDEF";
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

// Opens or creates the named mutex's file and joins it; `existed` tells whether another holder had
// it open. One that did not exist is owned at once with `initial_owner`. Null with the Win32 error
// on failure.
std::shared_ptr<Mutex> open_named(const std::string& name, bool initial_owner, bool& existed, DWORD& error) {
    std::string leaf = file_for(name);
    if (leaf.size() > NAME_MAX) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return nullptr;
    }
    std::string dir = platform::prefix_dir() + "/kernel_objects/mutexes";
    std::string file = dir + "/" + leaf;
    NameTable& t = names();
    std::lock_guard lock(t.mutex);
    if (auto it = t.by_file.find(file); it != t.by_file.end()) {
        if (auto m = it->second.lock()) {
            existed = true;
            return m;
        }
        t.by_file.erase(it);
    }
    platform::make_dirs(dir);
    std::shared_ptr<Mutex> m;
    int fd = -1, failed = 0;
    for (;;) {
        fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = platform::win32_error_from_errno(errno);
            return nullptr;
        }
        m = std::make_shared<Mutex>(fd);  // closes the file on every way out
        failed = lock_byte(fd, kJoinByte, F_WRLCK, true);
        if (failed != 0) break;
        // The last holder may have removed the file between the open and byte 2.
        struct stat opened {}, named {};
        if (fstat(fd, &opened) == 0 && stat(file.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino)
            break;
        lock_byte(fd, kJoinByte, F_UNLCK, false);
    }
    if (failed == 0) {
        existed = byte_locked_elsewhere(fd, kOpenByte);
        failed = lock_byte(fd, kOpenByte, F_RDLCK, false);
        if (failed == 0 && !existed && !m->start_fresh(initial_owner)) failed = errno ? errno : EIO;
        lock_byte(fd, kJoinByte, F_UNLCK, false);
    }
    if (failed != 0) {
        error = platform::win32_error_from_errno(failed);
        return nullptr;
    }
    // Joined: from now on it counts among the holders of the name, and the last one removes it.
    m->joined(file);
    t.by_file[file] = m;
    return m;
}

}  // namespace

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
    bool existed = false;
    std::shared_ptr<Mutex> m;
    // Only the creator of a mutex is given it at once; who opens an existing one is not.
    if (lpName && *lpName) {
        DWORD error = ERROR_SUCCESS;
        m = open_named(lpName, bInitialOwner != FALSE, existed, error);
        if (!m) {
            SetLastError(error);
            return nullptr;
        }
    } else {
        m = std::make_shared<Mutex>(-1);
        if (bInitialOwner) m->wait(INFINITE);
    }
    HANDLE h = platform::insert_handle(m);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
    auto m = platform::find_handle_as<Mutex>(hMutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return m->release();
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    auto m = platform::find_handle_as<Mutex>(hHandle);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return m->wait(dwMilliseconds);
}
