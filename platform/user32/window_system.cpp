// The window system's tables and each thread's queue, from its first use to the thread's end.
#include "user32/window_system.h"

#include <algorithm>
#include <unordered_map>

namespace platform::user32 {
namespace {

// Never destroyed: threads may still end, and tear their queues down, while the process exits.
struct Tables {
    std::mutex mutex;
    std::map<HWND, std::unique_ptr<Window>> windows;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

Tables& tables() {
    static Tables* t = new Tables;
    return *t;
}

// The windows a thread still owns when it ends are destroyed on that thread, as Windows does;
// then whoever still waits on a message sent to it gets 0.
void end_thread(const std::shared_ptr<ThreadQueue>& queue) {
    for (;;) {
        HWND next = nullptr;
        {
            std::lock_guard lock(tables().mutex);
            for (auto& [hwnd, window] : tables().windows) {
                if (window->thread_id != queue->thread_id || window->destroying) continue;
                Window* parent = window->parent ? find_window(window->parent) : nullptr;
                if (parent && parent->thread_id == queue->thread_id) continue;  // goes with its parent
                next = hwnd;
                break;
            }
        }
        if (!next) break;
        DestroyWindow(next);
    }
    std::lock_guard lock(tables().mutex);
    answer_sent_messages(*queue, nullptr);
    queue->posted.clear();
    queue->timers.clear();
    queue->alive = false;
    tables().queues.erase(queue->thread_id);
}

struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (queue) end_thread(queue);
    }
};

thread_local QueueHolder t_queue;

}  // namespace

std::mutex& window_system_mutex() { return tables().mutex; }

std::map<HWND, std::unique_ptr<Window>>& window_table() { return tables().windows; }

const std::shared_ptr<ThreadQueue>& current_queue() {
    if (!t_queue.queue) {
        auto queue = std::make_shared<ThreadQueue>();
        queue->thread_id = GetCurrentThreadId();
        tables().queues[queue->thread_id] = queue;
        t_queue.queue = std::move(queue);
    }
    return t_queue.queue;
}

std::shared_ptr<ThreadQueue> queue_of_thread(DWORD thread_id) {
    auto it = tables().queues.find(thread_id);
    return it == tables().queues.end() ? nullptr : it->second;
}

Window* find_window(HWND hwnd) {
    auto it = tables().windows.find(hwnd);
    return it == tables().windows.end() ? nullptr : it->second.get();
}

WNDPROC window_proc(HWND hwnd) {
    std::lock_guard lock(tables().mutex);
    Window* w = find_window(hwnd);
    return w ? w->proc : nullptr;
}

LRESULT call_window_proc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

bool deliver_one_sent_message(std::unique_lock<std::mutex>& lock, ThreadQueue& queue) {
    if (queue.sent.empty()) return false;
    SentMessage* m = queue.sent.front();
    queue.sent.pop_front();
    LRESULT result = 0;
    if (Window* w = find_window(m->hwnd)) {
        WNDPROC proc = w->proc;
        lock.unlock();
        result = call_window_proc(proc, m->hwnd, m->message, m->wparam, m->lparam);
        lock.lock();
    }
    std::shared_ptr<ThreadQueue> sender = m->sender;
    m->result = result;
    m->done = true;  // from here on the sender may return and take m with it
    sender->wake.notify_all();
    return true;
}

void answer_sent_messages(ThreadQueue& queue, HWND hwnd) {
    auto keep = std::remove_if(queue.sent.begin(), queue.sent.end(), [&](SentMessage* m) {
        if (hwnd && m->hwnd != hwnd) return false;
        std::shared_ptr<ThreadQueue> sender = m->sender;
        m->result = 0;
        m->done = true;
        sender->wake.notify_all();
        return true;
    });
    queue.sent.erase(keep, queue.sent.end());
}

void forget_window_messages(ThreadQueue& queue, HWND hwnd) {
    std::erase_if(queue.posted, [&](const MSG& m) { return m.hwnd == hwnd; });
    std::erase_if(queue.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
    answer_sent_messages(queue, hwnd);
}

bool filter_matches_window(HWND filter, HWND hwnd) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return hwnd == nullptr;
    return hwnd == filter;
}

bool filter_matches_message(UINT min, UINT max, UINT message) {
    return (min == 0 && max == 0) || (message >= min && message <= max);
}

}  // namespace platform::user32
