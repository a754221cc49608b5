#include "advapi32/store.h"

#include <pthread.h>

#include "kernel32/prefix.h"

namespace platform::registry {
namespace {

HiveSlot g_slots[kHiveCount];

const char* hive_file_name(HiveId id) { return id == HiveId::system ? "system.db" : "user.db"; }

// A forked child gets copies of its parent's connections, which SQLite forbids it to use or close.
// It drops them unclosed and opens its own on first use.
void lock_slots() {
    for (auto& slot : g_slots) slot.mutex.lock();
}
void unlock_slots() {
    for (int i = kHiveCount - 1; i >= 0; --i) g_slots[i].mutex.unlock();
}
void drop_slots_in_child() {
    for (auto& slot : g_slots) {
        if (slot.hive) slot.hive->abandon();
        slot.hive.reset();
    }
    unlock_slots();
}

[[maybe_unused]] const int g_fork_handlers = pthread_atfork(lock_slots, unlock_slots, drop_slots_in_child);

}  // namespace

HiveSlot& hive_slot(HiveId id) { return g_slots[static_cast<int>(id)]; }

LSTATUS ensure_open(HiveSlot& slot, HiveId id) {
    if (slot.hive) return ERROR_SUCCESS;
    long error = ERROR_SUCCESS;
    std::string file = prefix_dir() + "/registry/" + hive_file_name(id);
    slot.hive = Hive::open(file, slot.read_only, id == HiveId::system, error);
    return slot.hive ? ERROR_SUCCESS : error;
}

LSTATUS fail_with(HiveSlot& slot, int sqlite_rc) {
    LSTATUS error = win32_error(sqlite_rc);
    if (error == ERROR_BADDB) slot.hive.reset();
    return error;
}

}  // namespace platform::registry
