// Which connection a call reads and writes through: each thread keeps one connection to each
// hive for itself, so that calls of different threads share no lock, no connection and no read
// snapshot. A call that finds its thread's connection in use (a nested call) or meant for another
// file borrows one from the file's pool.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "advapi32/hive.h"

namespace platform::registry {

// The thread's view of one hive: the file it last used (kept open while the thread holds its
// connection to it) and its connection to that file.
struct ThreadHive {
    uint64_t generation = 0;  // of the hive's slot when `file` was current there
    std::shared_ptr<HiveFile> file;
    std::unique_ptr<Hive> hive;  // destroyed before the file it belongs to
    bool busy = false;
    // A thread that ends leaves its connection to the next thread that needs one.
    ~ThreadHive();
};

// This thread's views, one per hive (indexed like HiveId).
ThreadHive* thread_hives();
inline constexpr int kThreadHives = 2;

class Connection {
public:
    explicit Connection(HiveFile& file);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Hive* get() const { return hive_; }
    long error() const { return error_; }

private:
    HiveFile& file_;
    ThreadHive* own_ = nullptr;     // the thread's own connection, when that is the one used
    std::unique_ptr<Hive> borrowed_;  // else one from the pool
    Hive* hive_ = nullptr;
    long error_ = ERROR_SUCCESS;
};

}  // namespace platform::registry
