// A thread of its own for work that no caller should wait for: however often it is asked for while
// it runs, the work runs once more after the last ask. The thread starts at the first ask, so a
// process that never asks has none, and is stopped (after the work under way) when this is
// destroyed. A forked child has no copy of the thread; what owns this in the parent is never
// destroyed in the child.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::registry {

class BackgroundWork {
public:
    explicit BackgroundWork(std::function<void()> work) : work_(std::move(work)) {}
    ~BackgroundWork() { stop(); }
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    void ask();
    // Waits for the work under way, if any; asks after this run nothing.
    void stop();

private:
    void run();

    const std::function<void()> work_;
    std::mutex mutex_;
    std::condition_variable asked_;
    bool pending_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform::registry
