#include "advapi32/group_commit.h"

#include <algorithm>
#include <new>

#include "advapi32/hive.h"

namespace platform::registry {
namespace {

// Bounds how long one transaction holds the write lock against other processes.
constexpr size_t kMaxBatch = 64;

void exec_quietly(Hive& hive, const char* sql) { sqlite3_exec(hive.db(), sql, nullptr, nullptr, nullptr); }

}  // namespace

LSTATUS GroupCommit::run(HiveFile& file, ChangeRef change) {
    Pending mine{change};
    std::unique_lock lock(mutex_);
    waiting_.push_back(&mine);
    while (!mine.done && committing_) finished_.wait(lock);
    if (mine.done) return mine.result;
    // This thread commits: everything waiting now (its own change among them) goes in one batch.
    committing_ = true;
    std::vector<Pending*> batch;
    size_t take = std::min(waiting_.size(), kMaxBatch);
    auto own = std::find(waiting_.begin(), waiting_.end(), &mine);
    if (own - waiting_.begin() >= static_cast<std::ptrdiff_t>(take)) std::iter_swap(own, waiting_.begin());
    batch.assign(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(take));
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(take));
    lock.unlock();
    commit_batch(file, batch);
    // With no commit of this process in between, this one catches up with the log's end; one that
    // another thread is making beside the commits would not, so it waits for that one to end.
    if (file.checkpoint_overdue()) file.checkpoint(/*wait=*/true);
    lock.lock();
    for (Pending* p : batch) p->done = true;
    committing_ = false;
    finished_.notify_all();
    lock.unlock();
    // On the hive's own thread, beside the next batches: the copy and its syncs hold up no caller.
    if (file.checkpoint_due()) file.checkpoint_soon();
    return mine.result;
}

void GroupCommit::commit_batch(HiveFile& file, const std::vector<Pending*>& batch) {
    auto fail_all = [&](LSTATUS st) {
        for (Pending* p : batch) p->result = st;
    };
    long error = ERROR_SUCCESS;
    Hive* writer = file.writer(error);
    if (!writer) return fail_all(error);
    Hive& h = *writer;
    try {
        h.exec("BEGIN IMMEDIATE");
    } catch (const SqlError& e) {
        return fail_all(win32_error(e.rc));
    }
    // With the write lock held, no other writer moves the count until this transaction ends; while
    // it is odd, nothing is taken from the read cache, so the changes read what they wrote.
    uint64_t before = file.counter().begin_change();
    h.touched().clear();
    bool open = true;
    for (Pending* p : batch) {
        LSTATUS st;
        try {
            h.exec("SAVEPOINT change");
            st = p->change(h);
            if (st == ERROR_SUCCESS)
                h.exec("RELEASE change");
            else
                h.run("ROLLBACK TO change; RELEASE change");
        } catch (const SqlError& e) {
            st = win32_error(e.rc);
            exec_quietly(h, "ROLLBACK TO change");
            exec_quietly(h, "RELEASE change");
        } catch (const std::bad_alloc&) {
            st = ERROR_OUTOFMEMORY;
            exec_quietly(h, "ROLLBACK TO change");
            exec_quietly(h, "RELEASE change");
        }
        p->result = st;
        if (sqlite3_get_autocommit(h.db())) {
            // SQLite rolled the whole transaction back (a full disk, an I/O error): nothing of the
            // batch is stored.
            fail_all(st == ERROR_SUCCESS ? ERROR_REGISTRY_IO_FAILED : st);
            open = false;
            break;
        }
    }
    if (open) {
        try {
            h.exec("COMMIT");
        } catch (const SqlError& e) {
            for (Pending* p : batch)
                if (p->result == ERROR_SUCCESS) p->result = win32_error(e.rc);
            exec_quietly(h, "ROLLBACK");
            open = false;
        }
    }
    // Logged before the count moves on: a reader that sees the new count finds how it got there.
    if (open && (before & 1) == 0) file.log().add(before, before + 2, h.touched());
    file.counter().end_change(before);
}

}  // namespace platform::registry
