// The registry's part in a transaction (ktmw32): the changes made through its transacted handles,
// kept in the order they were made and applied together, in one grouped commit of their hive,
// when the transaction commits. Until then no other handle, thread or process sees any of them;
// a transaction that ends otherwise, or a process that dies before the commit, leaves nothing.
// The checks that need the hive (does the key still exist, is it protected) run again at the
// commit, against what the hive holds then: one that fails there rolls back the whole transaction.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "advapi32/handles.h"
#include "advapi32/store.h"
#include "ktmw32/transaction.h"

namespace platform::registry {

// What a change does, as its replay needs to know: one that only sets values adds, deletes and
// protects no key.
enum class ChangeKind { any, sets_value };

class RegistryTransaction : public TransactionWork {
public:
    using Change = std::function<LSTATUS(Hive&)>;
    explicit RegistryTransaction(HiveId hive) : hive_(hive) {}
    HiveId hive() const { return hive_; }

    // Keeps the change for the commit; ERROR_TRANSACTION_NOT_ACTIVE once the transaction ended.
    LSTATUS add(Change change, ChangeKind kind = ChangeKind::any);
    // Runs read(hive) on the hive as the transaction sees it: what is committed, with the
    // transaction's own changes made over it and undone again after the read.
    LSTATUS read(const std::function<LSTATUS(Hive&)>& read);

    DWORD commit() override;
    void abort() override;

private:
    const HiveId hive_;
    std::mutex mutex_;
    bool open_ = true;
    std::vector<std::pair<Change, ChangeKind>> changes_;
};

// The registry's work in the transaction behind `transaction`, for changes to `hive`.
LSTATUS registry_work(HANDLE transaction, HiveId hive, std::shared_ptr<RegistryTransaction>& work);

// ERROR_SUCCESS when this process may change the hive, else the refusal every change gets.
LSTATUS hive_write_error(HiveId hive);

// Runs read(Hive&) for a read through the handle.
template <class F>
LSTATUS read_through(const OpenKey& key, F&& read) {
    if (key.transaction) return key.transaction->read(read);
    return with_hive(key.hive, read);
}

// Runs change(Hive&) for a change through the handle: committed when this returns, or, through a
// transacted handle, kept for the transaction's commit; so the change must own what it uses.
template <class F>
LSTATUS change_through(const OpenKey& key, F&& change, ChangeKind kind = ChangeKind::any) {
    if (!key.transaction) return with_change(key.hive, change);
    if (LSTATUS st = hive_write_error(key.hive); st != ERROR_SUCCESS) return st;
    return key.transaction->add(std::forward<F>(change), kind);
}

}  // namespace platform::registry
