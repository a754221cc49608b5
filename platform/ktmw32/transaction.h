// A transaction as a kernel object: the work that resources (the registry) keep for it, made
// effective or dropped together when it ends.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "kernel32/handles.h"

namespace platform {

// What one resource keeps for one transaction until it ends. The transaction calls exactly one
// of commit() and abort(), once.
class TransactionWork {
public:
    virtual ~TransactionWork() = default;
    // Makes the work effective, all of it or none: ERROR_SUCCESS once it is durable.
    virtual DWORD commit() = 0;
    // Drops the work; nothing of it ever becomes visible.
    virtual void abort() = 0;
};

class KernelTransaction : public KernelObject {
public:
    explicit KernelTransaction(std::optional<std::chrono::steady_clock::time_point> deadline) : deadline_(deadline) {}
    // The last handle closed before a commit rolls the transaction back.
    ~KernelTransaction() override;

    // The resource's work in this transaction, made by `make` the first time the resource asks
    // (a resource tells its work apart by `resource`, any address of its own). Null, with the
    // error, when the transaction has ended.
    std::shared_ptr<TransactionWork> work(const void* resource,
                                          const std::function<std::shared_ptr<TransactionWork>()>& make, DWORD& error);
    DWORD commit();
    DWORD rollback();

private:
    enum class State { active, committed, aborted };
    // Rolls back a transaction whose time ran out; called with the mutex held.
    State current_state();
    // ERROR_SUCCESS while the transaction can still end, or why it cannot; with the mutex held.
    DWORD end_refusal();

    std::mutex mutex_;
    State state_ = State::active;
    const std::optional<std::chrono::steady_clock::time_point> deadline_;
    const void* resource_ = nullptr;
    std::shared_ptr<TransactionWork> work_;
};

}  // namespace platform
