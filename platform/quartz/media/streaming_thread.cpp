#include "quartz/media/streaming_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace media {

struct StreamingThread::Run {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

namespace {

thread_local const StreamingThread::Run* t_run = nullptr;

// Threads that finished a stream and wait for the next. They wait for as long as the process
// lives: one that ended on a timeout could be running its thread-exit code while the process
// tears down the statics that code uses. Past the bound, a finished thread ends at once.
class ThreadPool {
public:
    static constexpr size_t kMaxIdle = 128;

    void submit(std::shared_ptr<StreamingThread::Run> run) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Each waiting thread that no earlier run has claimed yet takes one.
            if (m_idle > m_queue.size()) {
                m_queue.push_back(std::move(run));
                m_wake.notify_one();
                return;
            }
        }
        std::thread([this, first = std::move(run)]() mutable { serve(std::move(first)); }).detach();
    }

private:
    void serve(std::shared_ptr<StreamingThread::Run> run) {
        for (;;) {
            t_run = run.get();
            run->work();
            // What the work holds goes before its joiner goes on.
            run->work = nullptr;
            t_run = nullptr;
            // Counted as waiting before the joiner hears of the end, so that the stream it
            // starts next finds this thread.
            bool stay;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                stay = m_idle < kMaxIdle;
                if (stay) ++m_idle;
            }
            {
                std::lock_guard<std::mutex> lock(run->mutex);
                run->done = true;
                run->ended.notify_all();
            }
            run.reset();
            if (!stay) return;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return !m_queue.empty(); });
            --m_idle;
            run = std::move(m_queue.front());
            m_queue.pop_front();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<StreamingThread::Run>> m_queue;
    size_t m_idle = 0;
};

ThreadPool& pool() {
    // Never destroyed, for the threads that wait in it when the process ends.
    static ThreadPool* const instance = new ThreadPool;
    return *instance;
}

}  // namespace

StreamingThread::~StreamingThread() {
    if (joinable() && !is_current()) join();
}

void StreamingThread::start(std::function<void()> work) {
    auto run = std::make_shared<Run>();
    run->work = std::move(work);
    m_run = run;
    pool().submit(std::move(run));
}

void StreamingThread::join() {
    if (!m_run) return;
    {
        std::unique_lock<std::mutex> lock(m_run->mutex);
        m_run->ended.wait(lock, [&] { return m_run->done; });
    }
    m_run.reset();
}

bool StreamingThread::is_current() const { return m_run && t_run == m_run.get(); }

}  // namespace media
