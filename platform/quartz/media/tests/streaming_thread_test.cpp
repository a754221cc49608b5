// Streaming threads from the pool: each run on a thread of its own while it lasts, joined like a
// thread, and the thread of a finished run serving the next one.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "quartz/media/streaming_thread.h"

namespace {

using media::StreamingThread;
using namespace std::chrono_literals;

TEST(StreamingThread, JoinWaitsForTheWorkAndOnlyItsThreadIsCurrent) {
    StreamingThread thread;
    EXPECT_FALSE(thread.joinable());
    bool finished = false, currentInside = false;
    thread.start([&] {
        std::this_thread::sleep_for(50ms);
        currentInside = thread.is_current();
        finished = true;
    });
    EXPECT_TRUE(thread.joinable());
    EXPECT_FALSE(thread.is_current());
    thread.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(currentInside);
    EXPECT_FALSE(thread.joinable());
}

TEST(StreamingThread, TheNextRunTakesTheThreadOfAJoinedOne) {
    std::thread::id first, second;
    StreamingThread thread;
    thread.start([&] { first = std::this_thread::get_id(); });
    thread.join();
    thread.start([&] { second = std::this_thread::get_id(); });
    thread.join();
    EXPECT_EQ(first, second);
    EXPECT_NE(first, std::this_thread::get_id());
}

// Runs that each wait for all the others: they end only if they all run at once.
bool RunSideBySide(size_t count) {
    std::mutex mutex;
    std::condition_variable arrived;
    size_t present = 0, met = 0;
    std::vector<std::unique_ptr<StreamingThread>> threads;
    for (size_t i = 0; i < count; ++i) {
        threads.push_back(std::make_unique<StreamingThread>());
        threads.back()->start([&] {
            std::unique_lock<std::mutex> lock(mutex);
            ++present;
            arrived.notify_all();
            if (arrived.wait_for(lock, 5s, [&] { return present == count; })) ++met;
        });
    }
    for (auto& thread : threads) thread->join();
    return met == count;
}

TEST(StreamingThread, RunsStartedTogetherRunSideBySideWithOrWithoutWaitingThreads) {
    // Fresh threads; then more runs than threads waiting from before; then fewer.
    for (size_t count : {2u, 5u, 3u}) EXPECT_TRUE(RunSideBySide(count)) << count << " runs";
}

TEST(StreamingThread, TheWorkMayDestroyItsOwnThreadObject) {
    auto* thread = new StreamingThread;
    std::mutex mutex;
    std::condition_variable done;
    bool deleted = false;
    thread->start([&] {
        delete thread;
        std::lock_guard<std::mutex> lock(mutex);
        deleted = true;
        done.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(done.wait_for(lock, 5s, [&] { return deleted; }));
}

}  // namespace
