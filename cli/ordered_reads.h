// Reads of many files done on several threads and handed back in the files' order: the library-wide
// commands (`show`, `album`) spend their time in registry reads, and the registry serves each thread
// from a connection of its own, so reads on different threads run side by side.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace cli {

// Calls read(i) for every i below count, on up to one thread per core, and use(i, result) on the
// calling thread in the order of i, each as soon as it and all before it are read. The readers run
// at most a window of results ahead of use, so a large library is not held in memory at once.
template <class Read, class Use>
void ReadInOrder(size_t count, Read read, Use use) {
    using Result = decltype(read(size_t{}));
    const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), count);
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i) use(i, read(i));
        return;
    }
    const size_t window = threads * 16;
    std::vector<std::optional<Result>> slots(window);  // result i waits in slot i % window
    std::mutex mutex;
    std::condition_variable readyChanged, usedChanged;
    size_t next = 0, used = 0;  // the next index to read; how many were used
    bool stopped = false;       // use threw: the readers leave

    auto reader = [&] {
        for (;;) {
            size_t i;
            {
                std::unique_lock lock(mutex);
                if (stopped || next >= count) return;
                i = next++;
                usedChanged.wait(lock, [&] { return stopped || i < used + window; });
                if (stopped) return;
            }
            Result result = read(i);
            std::lock_guard lock(mutex);
            slots[i % window].emplace(std::move(result));
            readyChanged.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(reader);
    auto stop = [&] {
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        usedChanged.notify_all();
        for (std::thread& t : pool) t.join();
    };
    try {
        for (size_t i = 0; i < count; ++i) {
            Result result;
            {
                std::unique_lock lock(mutex);
                std::optional<Result>& slot = slots[i % window];
                readyChanged.wait(lock, [&] { return slot.has_value(); });
                result = std::move(*slot);
                slot.reset();
                ++used;
            }
            usedChanged.notify_all();
            use(i, std::move(result));
        }
    } catch (...) {
        stop();
        throw;
    }
    stop();
}

}  // namespace cli
