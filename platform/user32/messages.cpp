// Posting, sending, fetching and dispatching messages.
#include <windows.h>

#include "user32/window_system.h"

using namespace platform::user32;

namespace {

// Queues a posted message and wakes the owner; the wake-up comes after the lock is released, so
// the woken thread does not run straight into it.
BOOL post(std::unique_lock<std::mutex>& lock, std::shared_ptr<ThreadQueue> queue, HWND hwnd, UINT message,
          WPARAM wparam, LPARAM lparam) {
    if (queue->posted.size() >= kPostedMessageLimit) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    queue->posted.push_back(MSG{hwnd, message, wparam, lparam, GetTickCount(), POINT{0, 0}});
    lock.unlock();
    queue->wake.notify_one();
    return TRUE;
}

// Looks for a message in the order Windows gives them: posted messages, then the quit request,
// then a due timer. Call with the lock held, after the sent messages were delivered.
bool find_message(ThreadQueue& queue, HWND filter, UINT min, UINT max, bool remove, MSG* out) {
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (!filter_matches_window(filter, it->hwnd) || !filter_matches_message(min, max, it->message)) continue;
        *out = *it;
        if (remove) queue.posted.erase(it);
        return true;
    }
    if (queue.quit) {  // whatever the filter asks for
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quit_code), 0, GetTickCount(), POINT{0, 0}};
        if (remove) queue.quit = false;
        return true;
    }
    Clock::time_point now = Clock::now();
    if (Timer* t = due_timer(queue, filter, min, max, now)) {
        *out = MSG{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), GetTickCount(), POINT{0, 0}};
        if (remove) rearm_timer(*t, now);
        return true;
    }
    return false;
}

// A filter window must be one of the calling thread's windows.
bool valid_filter(HWND filter, const ThreadQueue& queue) {
    if (!filter || filter == reinterpret_cast<HWND>(-1)) return true;
    Window* w = find_window(filter);
    if (w && w->thread_id == queue.thread_id) return true;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

}  // namespace

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (!hWnd) return PostThreadMessageA(GetCurrentThreadId(), Msg, wParam, lParam);
    std::unique_lock lock(window_system_mutex());
    Window* w = find_window(hWnd);
    if (!w || !w->queue->alive) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return post(lock, w->queue, hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    std::unique_lock lock(window_system_mutex());
    std::shared_ptr<ThreadQueue> queue =
        idThread == GetCurrentThreadId() ? current_queue() : queue_of_thread(idThread);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return post(lock, std::move(queue), nullptr, Msg, wParam, lParam);
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    std::unique_lock lock(window_system_mutex());
    Window* w = find_window(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->thread_id == GetCurrentThreadId()) {
        WNDPROC proc = w->proc;
        lock.unlock();
        return call_window_proc(proc, hWnd, Msg, wParam, lParam);
    }
    std::shared_ptr<ThreadQueue> target = w->queue;
    if (!target->alive) return 0;
    const std::shared_ptr<ThreadQueue>& self = current_queue();
    SentMessage message{hWnd, Msg, wParam, lParam, 0, false, self};
    target->sent.push_back(&message);
    target->wake.notify_one();
    // While waiting, answer whatever is sent to this thread, so two threads sending to each
    // other do not wait for ever.
    while (!message.done)
        if (!deliver_one_sent_message(lock, *self)) self->wake.wait(lock);
    return message.result;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    std::unique_lock lock(window_system_mutex());
    std::shared_ptr<ThreadQueue> queue = current_queue();
    for (;;) {
        while (deliver_one_sent_message(lock, *queue)) {
        }
        if (!valid_filter(hWnd, *queue)) return -1;
        if (find_message(*queue, hWnd, wMsgFilterMin, wMsgFilterMax, true, lpMsg)) return lpMsg->message != WM_QUIT;
        Clock::time_point due;
        if (next_timer_due(*queue, hWnd, wMsgFilterMin, wMsgFilterMax, &due))
            queue->wake.wait_until(lock, due);
        else
            queue->wake.wait(lock);
    }
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::unique_lock lock(window_system_mutex());
    std::shared_ptr<ThreadQueue> queue = current_queue();
    while (deliver_one_sent_message(lock, *queue)) {
    }
    if (!valid_filter(hWnd, *queue)) return FALSE;
    return find_message(*queue, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0, lpMsg);
}

// There is no keyboard, so no message ever needs translating into characters.
BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    if (!lpMsg) return 0;
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        // Only a procedure the thread's own timer was set with is called; a posted WM_TIMER
        // cannot make the thread jump to an address of the poster's choosing.
        auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        if (is_timer_proc(lpMsg->hwnd, lpMsg->wParam, proc))
            proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
        return 0;
    }
    if (!lpMsg->hwnd) return 0;
    std::unique_lock lock(window_system_mutex());
    Window* w = find_window(lpMsg->hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->thread_id != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    WNDPROC proc = w->proc;
    lock.unlock();
    return call_window_proc(proc, lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

void WINAPI PostQuitMessage(int nExitCode) {
    std::lock_guard lock(window_system_mutex());
    const std::shared_ptr<ThreadQueue>& queue = current_queue();
    queue->quit = true;
    queue->quit_code = nExitCode;
}
