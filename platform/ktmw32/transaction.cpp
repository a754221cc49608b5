#include "ktmw32/transaction.h"

#include <ktmw32.h>

namespace platform {

KernelTransaction::~KernelTransaction() {
    if (state_ == State::active && work_) work_->abort();
}

KernelTransaction::State KernelTransaction::current_state() {
    if (state_ == State::active && deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
        state_ = State::aborted;
        if (work_) work_->abort();
    }
    return state_;
}

std::shared_ptr<TransactionWork> KernelTransaction::work(
    const void* resource, const std::function<std::shared_ptr<TransactionWork>()>& make, DWORD& error) {
    std::lock_guard lock(mutex_);
    if (current_state() != State::active) {
        error = ERROR_TRANSACTION_NOT_ACTIVE;
        return nullptr;
    }
    if (!work_) {
        work_ = make();
        resource_ = resource;
    } else if (resource_ != resource) {
        // One resource per transaction: with one, its commit is the transaction's, all or nothing.
        error = ERROR_NOT_SUPPORTED;
        return nullptr;
    }
    error = ERROR_SUCCESS;
    return work_;
}

DWORD KernelTransaction::end_refusal() {
    switch (current_state()) {
    case State::committed: return ERROR_TRANSACTION_ALREADY_COMMITTED;
    case State::aborted: return ERROR_TRANSACTION_ALREADY_ABORTED;
    case State::active: break;
    }
    return ERROR_SUCCESS;
}

DWORD KernelTransaction::commit() {
    std::lock_guard lock(mutex_);
    if (DWORD refused = end_refusal(); refused != ERROR_SUCCESS) return refused;
    DWORD st = work_ ? work_->commit() : ERROR_SUCCESS;
    // A commit that fails leaves nothing of the work behind: the transaction is rolled back.
    state_ = st == ERROR_SUCCESS ? State::committed : State::aborted;
    return st;
}

DWORD KernelTransaction::rollback() {
    std::lock_guard lock(mutex_);
    if (DWORD refused = end_refusal(); refused != ERROR_SUCCESS) return refused;
    state_ = State::aborted;
    if (work_) work_->abort();
    return ERROR_SUCCESS;
}

}  // namespace platform

using platform::KernelTransaction;

namespace {

BOOL finish(DWORD st) {
    if (st == ERROR_SUCCESS) return TRUE;
    SetLastError(st);
    return FALSE;
}

}  // namespace

HANDLE WINAPI CreateTransaction(LPSECURITY_ATTRIBUTES, LPGUID UOW, DWORD, DWORD IsolationLevel, DWORD IsolationFlags,
                                DWORD Timeout, LPWSTR) {
    if (UOW || IsolationLevel || IsolationFlags) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (Timeout != 0 && Timeout != INFINITE)
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout);
    return platform::insert_handle(std::make_shared<KernelTransaction>(deadline));
}

BOOL WINAPI CommitTransaction(HANDLE TransactionHandle) {
    auto transaction = platform::find_handle_as<KernelTransaction>(TransactionHandle);
    return finish(transaction ? transaction->commit() : ERROR_INVALID_HANDLE);
}

BOOL WINAPI RollbackTransaction(HANDLE TransactionHandle) {
    auto transaction = platform::find_handle_as<KernelTransaction>(TransactionHandle);
    return finish(transaction ? transaction->rollback() : ERROR_INVALID_HANDLE);
}
