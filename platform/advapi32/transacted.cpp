#include "advapi32/transacted.h"

#include <utility>

#include "advapi32/replay.h"

namespace platform::registry {
namespace {

// An address of the registry's own per hive tells its work apart from another resource's.
const char kRegistryResources[kHiveCount] = {};

LSTATUS apply_changes(Hive& hive, const std::vector<std::pair<RegistryTransaction::Change, ChangeKind>>& changes) {
    Replay replay;
    struct Scope {
        Hive& hive;
        explicit Scope(Hive& h, Replay& r) : hive(h) { hive.set_replay(&r); }
        ~Scope() { hive.set_replay(nullptr); }
    } scope(hive, replay);
    for (const auto& [change, kind] : changes) {
        if (kind != ChangeKind::sets_value) replay.settle(hive);
        if (LSTATUS st = change(hive); st != ERROR_SUCCESS) return st;
    }
    replay.settle(hive);
    return ERROR_SUCCESS;
}

void exec_quietly(Hive& hive, const char* sql) { sqlite3_exec(hive.db(), sql, nullptr, nullptr, nullptr); }

}  // namespace

LSTATUS RegistryTransaction::add(Change change, ChangeKind kind) {
    std::lock_guard lock(mutex_);
    if (!open_) return ERROR_TRANSACTION_NOT_ACTIVE;
    changes_.emplace_back(std::move(change), kind);
    return ERROR_SUCCESS;
}

LSTATUS RegistryTransaction::read(const std::function<LSTATUS(Hive&)>& read) {
    std::lock_guard lock(mutex_);
    if (!open_) return ERROR_TRANSACTION_NOT_ACTIVE;
    if (changes_.empty()) return with_hive(hive_, read);
    // The changes are made for the read inside a write transaction of the hive, the one place
    // they can be seen from, and undone before it commits.
    return with_change(hive_, [&](Hive& hive) -> LSTATUS {
        hive.exec("SAVEPOINT view");
        struct Undo {
            Hive& hive;
            ~Undo() {
                exec_quietly(hive, "ROLLBACK TO view");
                exec_quietly(hive, "RELEASE view");
            }
        } undo{hive};
        if (LSTATUS st = apply_changes(hive, changes_); st != ERROR_SUCCESS) return st;
        return read(hive);
    });
}

DWORD RegistryTransaction::commit() {
    std::vector<std::pair<Change, ChangeKind>> changes;
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        changes.swap(changes_);
    }
    if (changes.empty()) return ERROR_SUCCESS;
    return with_change(hive_, [&](Hive& hive) { return apply_changes(hive, changes); });
}

void RegistryTransaction::abort() {
    std::vector<std::pair<Change, ChangeKind>> dropped;  // released after the lock
    std::lock_guard lock(mutex_);
    open_ = false;
    dropped.swap(changes_);
}

LSTATUS registry_work(HANDLE transaction, HiveId hive, std::shared_ptr<RegistryTransaction>& work) {
    auto kt = find_handle_as<KernelTransaction>(transaction);
    if (!kt) return ERROR_INVALID_HANDLE;
    // One hive per transaction: its changes then commit in one transaction of one file.
    const void* resource = &kRegistryResources[static_cast<int>(hive)];
    DWORD error = ERROR_SUCCESS;
    auto found = kt->work(resource, [hive] { return std::make_shared<RegistryTransaction>(hive); }, error);
    if (!found) return static_cast<LSTATUS>(error);
    work = std::static_pointer_cast<RegistryTransaction>(found);
    return ERROR_SUCCESS;
}

LSTATUS hive_write_error(HiveId hive) {
    return with_file(hive, true, [](HiveFile& file) -> LSTATUS { return file.write_error(); });
}

}  // namespace platform::registry
