#include "advapi32/background_work.h"

#include <system_error>

namespace platform::registry {

void BackgroundWork::ask() {
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    pending_ = true;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the caller does the work itself.
            pending_ = false;
            lock.unlock();
            work_();
            return;
        }
    }
    lock.unlock();
    asked_.notify_one();
}

void BackgroundWork::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        asked_.wait(lock, [this] { return pending_ || stopping_; });
        if (stopping_) return;
        pending_ = false;
        lock.unlock();
        work_();
        lock.lock();
    }
}

void BackgroundWork::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    asked_.notify_one();
    if (thread_.joinable()) thread_.join();
}

}  // namespace platform::registry
