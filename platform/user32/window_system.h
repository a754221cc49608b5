// The process-wide state of the window system: classes, windows, thread message queues, timers.
// One mutex guards all of it, so that looking a window up and queueing a message for it, or
// destroying a window and purging what was queued for it, are each one step. Window procedures
// are always called with the mutex released.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::user32 {

using Clock = std::chrono::steady_clock;

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    int class_extra = 0;
    int window_extra = 0;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    int windows = 0;  // live windows of the class; a class with windows cannot be unregistered
};

struct ThreadQueue;

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    LONG_PTR user_data = 0;
    HINSTANCE instance = nullptr;
    HWND parent = nullptr;
    LONG_PTR id = 0;
    DWORD style = 0;
    DWORD ex_style = 0;
    DWORD thread_id = 0;
    std::shared_ptr<ThreadQueue> queue;  // the owner thread's
    bool destroying = false;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    Clock::duration period{};
    Clock::time_point due{};
    TIMERPROC proc = nullptr;
};

// A message sent from another thread, living on the sender's stack until it is answered.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

struct ThreadQueue {
    DWORD thread_id = 0;
    std::deque<MSG> posted;
    std::deque<SentMessage*> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quit_code = 0;
    bool alive = true;  // false once the thread has ended
    UINT_PTR last_thread_timer_id = 0;
    std::condition_variable wake;  // waited on with the window system's mutex
};

// A queue holds at most this many posted messages, as on Windows.
inline constexpr size_t kPostedMessageLimit = 10000;

std::mutex& window_system_mutex();

// Every live window by handle; handles are never reused, so they also give creation order.
// Call with the mutex held.
std::map<HWND, std::unique_ptr<Window>>& window_table();
// The class a window is created from: the instance's own class of that name, else a global one.
// The name may be an atom (MAKEINTATOM). Call with the mutex held.
std::shared_ptr<WindowClass> find_class(LPCSTR name, HINSTANCE instance);

// The calling thread's queue, made on first use and torn down when the thread ends (its
// windows destroyed, its unanswered sent messages answered with 0). Call with the mutex held.
const std::shared_ptr<ThreadQueue>& current_queue();
// The queue of a thread that has one, or null. Call with the mutex held.
std::shared_ptr<ThreadQueue> queue_of_thread(DWORD thread_id);

// The live window for a handle, or null. Call with the mutex held.
Window* find_window(HWND hwnd);
// The procedure of a live window, or null. Takes the mutex.
WNDPROC window_proc(HWND hwnd);

// Calls a window procedure; DispatchMessageA, SendMessageA and creation all come through here.
LRESULT call_window_proc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Delivers one message sent from another thread to the calling thread, if there is one; the lock
// is released while the procedure runs. True when one was delivered.
bool deliver_one_sent_message(std::unique_lock<std::mutex>& lock, ThreadQueue& queue);

// Answers with 0 every sent message waiting in the queue for hwnd (null: all of them).
void answer_sent_messages(ThreadQueue& queue, HWND hwnd);

// Takes a window's timers and queued messages out of its owner's queue. Call with the mutex held.
void forget_window_messages(ThreadQueue& queue, HWND hwnd);

// The due timer that matches a message filter, or null; the one overdue longest comes first.
Timer* due_timer(ThreadQueue& queue, HWND filter, UINT min, UINT max, Clock::time_point now);
// After its WM_TIMER was taken: the next due time is the first period boundary after now, so
// periods that went by unfetched are dropped rather than delivered in a burst.
void rearm_timer(Timer& timer, Clock::time_point now);
// When the next timer that matches the filter falls due, if there is one.
bool next_timer_due(const ThreadQueue& queue, HWND filter, UINT min, UINT max, Clock::time_point* when);
// True when the calling thread has a timer for hwnd and id with that procedure.
bool is_timer_proc(HWND hwnd, UINT_PTR id, TIMERPROC proc);

// Message filters as GetMessageA and PeekMessageA take them.
bool filter_matches_window(HWND filter, HWND hwnd);
bool filter_matches_message(UINT min, UINT max, UINT message);

}  // namespace platform::user32
