// The thread a source streams on, taken from a pool of the process.
//
// A graph per file would otherwise start and end a thread per file. With many graphs side by
// side that is work for the whole process, not for the graph: a new thread maps a fresh stack
// once the few that glibc keeps are taken, hands its stack pages back at its end (a TLB flush on
// every core the process runs on), and starts with an empty malloc cache in whichever heap
// arena is free. A finished stream's thread waits for the next one instead, for as long as the
// process lives; past the pool's bound of waiting threads, it ends.
#pragma once

#include <functional>
#include <memory>

namespace media {

class StreamingThread {
public:
    StreamingThread() = default;
    // Waits for the work, unless called from it.
    ~StreamingThread();
    StreamingThread(const StreamingThread&) = delete;
    StreamingThread& operator=(const StreamingThread&) = delete;

    // Runs work on a thread of the pool, or on a new thread when none is idle. A run started
    // before and not joined goes on on its own.
    void start(std::function<void()> work);
    // A run was started and not joined.
    bool joinable() const { return m_run != nullptr; }
    // Waits until the run's work has returned.
    void join();
    // The calling thread is the one running this object's work.
    bool is_current() const;

    struct Run;

private:
    std::shared_ptr<Run> m_run;
};

}  // namespace media
