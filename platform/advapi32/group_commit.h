// The changes that threads of this process make to one hive at the same moment, committed
// together: the first thread to come runs every change waiting then in one write transaction, each
// change in a savepoint of its own so that one refused change undoes only itself, and every
// caller returns once that transaction is committed. A thread never waits on SQLite's busy sleep
// for a lock another thread of its own process holds.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace platform::registry {

class Hive;
class HiveFile;

// A change to make inside the write transaction: ERROR_SUCCESS keeps what it did, anything else
// undoes it. It may throw SqlError or std::bad_alloc.
class ChangeRef {
public:
    template <class F>
    explicit ChangeRef(F& f) : object_(&f), call_([](void* o, Hive& h) -> LSTATUS { return (*static_cast<F*>(o))(h); }) {}
    LSTATUS operator()(Hive& hive) const { return call_(object_, hive); }

private:
    void* object_;
    LSTATUS (*call_)(void*, Hive&);
};

class GroupCommit {
public:
    // Runs the change, committed (or refused) when this returns: its result, or the error that
    // kept the transaction from committing.
    LSTATUS run(HiveFile& file, ChangeRef change);

private:
    struct Pending {
        ChangeRef change;
        LSTATUS result = ERROR_SUCCESS;
        bool done = false;
    };
    void commit_batch(HiveFile& file, const std::vector<Pending*>& batch);

    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<Pending*> waiting_;
    bool committing_ = false;
};

}  // namespace platform::registry
