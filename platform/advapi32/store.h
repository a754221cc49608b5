// The process's hives, shared by every thread and every module of the process. Each call gets a
// connection of its own, so threads read in parallel and never queue behind a commit; changes go
// through the hive's grouped commits.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "advapi32/connections.h"
#include "advapi32/hive.h"

namespace platform::registry {

enum class HiveId : int { system = 0, user = 1 };
inline constexpr int kHiveCount = 2;

struct HiveSlot {
    std::mutex mutex;                // held only to find, open or drop the file, never for a call
    std::shared_ptr<HiveFile> file;  // opened on first use, under the prefix of that moment
    bool read_only = false;          // set through the administrative switch
    // Moves whenever `file` does, so that a thread can tell without the lock that the file it used
    // last is still the one.
    std::atomic<uint64_t> generation{1};
};

HiveSlot& hive_slot(HiveId id);
// Puts `now` in the slot's place (null: the next call opens the file afresh); what was there is
// handed back, for the caller to release after the slot's lock.
std::shared_ptr<HiveFile> replace_file(HiveSlot& slot, std::shared_ptr<HiveFile> now);
// Drops this thread's connection to the hive and its hold on the file; other threads drop theirs
// at their next call.
void forget_thread_view(HiveId id);
// The hive's file, opened when needed. A change asks `for_change`: a hive refused for want of
// room is then opened afresh, in case the disk has room again.
// The file stays open while this thread's view holds it: until the thread's next call, or its end.
// Registry calls do not nest, so the view never moves under a call.
// `keep` holds it open for the call when this thread's view does not (only then is it set).
LSTATUS current_file(HiveId id, bool for_change, HiveFile*& file, std::shared_ptr<HiveFile>& keep);
// The Win32 code for an SQLite failure; a hive found damaged is dropped so that the next call
// looks at the file afresh.
LSTATUS fail_with(HiveId id, const HiveFile& file, int sqlite_rc);
LSTATUS settle(HiveId id, const HiveFile& file, LSTATUS st);

// Runs g(HiveFile&) with the hive open; SQLite failures become Win32 codes here.
template <class G>
LSTATUS with_file(HiveId id, bool for_change, G&& g) {
    HiveFile* file = nullptr;
    std::shared_ptr<HiveFile> keep;
    try {
        if (LSTATUS st = current_file(id, for_change, file, keep); st != ERROR_SUCCESS) return st;
        return settle(id, *file, g(*file));
    } catch (const SqlError& e) {
        return file ? fail_with(id, *file, e.rc) : win32_error(e.rc);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

// Runs f(Hive&) on a connection of this call's own: for reads.
template <class F>
LSTATUS with_hive(HiveId id, F&& f) {
    return with_file(id, false, [&](HiveFile& file) -> LSTATUS {
        Connection c(file);
        if (!c.get()) return c.error();
        return f(*c.get());
    });
}

// Runs change(Hive&) inside a write transaction, committed when it answers ERROR_SUCCESS and
// durable when this returns. The checks inside see what the change will be applied to. On a hive
// that cannot be written it runs in a plain read transaction, so that lookups still give their own
// errors before the refusal (every change checks Hive::writable() before it writes).
template <class F>
LSTATUS with_change(HiveId id, F&& change) {
    return with_file(id, true, [&](HiveFile& file) -> LSTATUS {
        if (file.write_error() == ERROR_SUCCESS) return file.commits().run(file, ChangeRef(change));
        Connection c(file);
        if (!c.get()) return c.error();
        Hive& hive = *c.get();
        hive.exec("BEGIN");
        struct Rollback {
            Hive& hive;
            ~Rollback() { sqlite3_exec(hive.db(), "ROLLBACK", nullptr, nullptr, nullptr); }
        } rollback{hive};
        LSTATUS st = change(hive);
        return st == ERROR_SUCCESS ? file.write_error() : st;
    });
}

}  // namespace platform::registry
