// The process's connection to each hive, shared by every thread and every module of the process.
#pragma once

#include <windows.h>

#include <mutex>
#include <new>

#include "advapi32/hive.h"

namespace platform::registry {

enum class HiveId : int { system = 0, user = 1 };
inline constexpr int kHiveCount = 2;

struct HiveSlot {
    std::mutex mutex;
    std::unique_ptr<Hive> hive;  // opened on first use, under the prefix of that moment
    bool read_only = false;      // set through the administrative switch
};

HiveSlot& hive_slot(HiveId id);
// Both called with the slot's mutex held.
LSTATUS ensure_open(HiveSlot& slot, HiveId id);
LSTATUS fail_with(HiveSlot& slot, int sqlite_rc);

// Runs f(Hive&) with the hive open and to itself; SQLite failures become Win32 codes here, and a
// hive found damaged is closed so that the next call looks at the file afresh.
template <class F>
LSTATUS with_hive(HiveId id, F&& f) {
    HiveSlot& slot = hive_slot(id);
    std::lock_guard lock(slot.mutex);
    try {
        if (LSTATUS st = ensure_open(slot, id); st != ERROR_SUCCESS) return st;
        return f(*slot.hive);
    } catch (const SqlError& e) {
        return fail_with(slot, e.rc);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

}  // namespace platform::registry
