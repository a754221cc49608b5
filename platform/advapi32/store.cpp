#include "advapi32/store.h"

#include <pthread.h>

#include <utility>

#include "kernel32/prefix.h"

namespace platform::registry {
namespace {

HiveSlot g_slots[kHiveCount];

const char* hive_file_name(HiveId id) { return id == HiveId::system ? "system.db" : "user.db"; }

// A forked child gets copies of its parent's connections, which SQLite forbids it to use or close.
// It sets them aside unclosed, and the files with them, and opens its own on first use. What it set
// aside is never destroyed (threads of the parent that are not in the child may have held its
// locks), but stays reachable from here: it is held on purpose, and a leak checker at the child's
// exit must not take it for lost.
struct Inherited {
    std::shared_ptr<HiveFile> file;
    std::unique_ptr<Hive> hive;
    Inherited* next;
};
Inherited* g_inherited = nullptr;

void set_aside(std::shared_ptr<HiveFile> file, std::unique_ptr<Hive> hive) {
    g_inherited = new Inherited{std::move(file), std::move(hive), g_inherited};
}

void lock_slots() {
    for (auto& slot : g_slots) {
        slot.mutex.lock();
        if (slot.file) slot.file->pool_mutex().lock();
    }
}
void unlock_slots() {
    for (int i = kHiveCount - 1; i >= 0; --i) {
        if (g_slots[i].file) g_slots[i].file->pool_mutex().unlock();
        g_slots[i].mutex.unlock();
    }
}
void drop_slots_in_child() {
    // Only the thread that forked goes on in the child: its own connections are its parent's too.
    ThreadHive* hives = thread_hives();
    for (int i = 0; i < kThreadHives; ++i) {
        if (hives[i].hive) hives[i].hive->abandon();
        if (hives[i].file || hives[i].hive) set_aside(std::move(hives[i].file), std::move(hives[i].hive));
        hives[i].generation = 0;
    }
    for (int i = kHiveCount - 1; i >= 0; --i) {
        HiveSlot& slot = g_slots[i];
        if (slot.file) {
            slot.file->abandon_connections();
            slot.file->pool_mutex().unlock();
            set_aside(std::move(slot.file), nullptr);
            slot.generation.fetch_add(1);
        }
        slot.mutex.unlock();
    }
}

[[maybe_unused]] const int g_fork_handlers = pthread_atfork(lock_slots, unlock_slots, drop_slots_in_child);

void forget(HiveId id, const HiveFile& file) {
    std::shared_ptr<HiveFile> gone;  // closed after the lock
    HiveSlot& slot = hive_slot(id);
    std::lock_guard lock(slot.mutex);
    if (slot.file.get() == &file) gone = replace_file(slot, nullptr);
}

}  // namespace

HiveSlot& hive_slot(HiveId id) { return g_slots[static_cast<int>(id)]; }

std::shared_ptr<HiveFile> replace_file(HiveSlot& slot, std::shared_ptr<HiveFile> now) {
    std::shared_ptr<HiveFile> gone = std::move(slot.file);
    slot.file = std::move(now);
    slot.generation.fetch_add(1, std::memory_order_release);
    return gone;
}

LSTATUS current_file(HiveId id, bool for_change, HiveFile*& file, std::shared_ptr<HiveFile>& keep) {
    HiveSlot& slot = hive_slot(id);
    ThreadHive& mine = thread_hives()[static_cast<int>(id)];
    // The common case takes no lock and touches nothing shared but the generation: the file this
    // thread used last is still the slot's, and nothing about it needs a look.
    if (mine.file && mine.generation == slot.generation.load(std::memory_order_acquire) &&
        mine.file->mode() != HiveFile::Mode::immutable && !(for_change && mine.file->write_error() != ERROR_SUCCESS)) {
        file = mine.file.get();
        return ERROR_SUCCESS;
    }
    std::shared_ptr<HiveFile> gone;  // released after the lock
    std::unique_ptr<Hive> old_connection;
    LSTATUS st = ERROR_SUCCESS;
    {
        std::lock_guard lock(slot.mutex);
        // An immutable view is only good while no other process has the hive open to change it;
        // a hive refused for want of room is looked at again when a change is asked for.
        if (slot.file && (!slot.file->still_unchanged() || (for_change && slot.file->may_become_writable())))
            gone = replace_file(slot, nullptr);
        if (!slot.file) {
            long error = ERROR_SUCCESS;
            std::string path = prefix_dir() + "/registry/" + hive_file_name(id);
            auto opened = HiveFile::open(path, slot.read_only, id == HiveId::system, error);
            if (opened)
                replace_file(slot, std::move(opened));
            else
                st = error;
        }
        keep = slot.file;
        if (keep && !mine.busy) {
            if (mine.file != keep) {
                // The thread moves to the slot's file; its connection to the old one goes.
                old_connection = std::move(mine.hive);
                gone = std::exchange(mine.file, keep);
            }
            mine.generation = slot.generation.load(std::memory_order_relaxed);
        }
    }
    old_connection.reset();
    if (st != ERROR_SUCCESS) return st;
    file = keep.get();
    return ERROR_SUCCESS;
}

void forget_thread_view(HiveId id) {
    ThreadHive& mine = thread_hives()[static_cast<int>(id)];
    if (mine.busy) return;
    mine.hive.reset();
    mine.file.reset();
    mine.generation = 0;
}

LSTATUS settle(HiveId id, const HiveFile& file, LSTATUS st) {
    if (st == ERROR_BADDB) forget(id, file);
    return st;
}

LSTATUS fail_with(HiveId id, const HiveFile& file, int sqlite_rc) { return settle(id, file, win32_error(sqlite_rc)); }

}  // namespace platform::registry
