// Timers. A timer posts nothing: the message functions make one WM_TIMER for it when it is due and
// no posted message is waiting, which is why a slow consumer never finds a pile of them.
#include <windows.h>

#include <algorithm>

#include "user32/window_system.h"

namespace platform::user32 {

Timer* due_timer(ThreadQueue& queue, HWND filter, UINT min, UINT max, Clock::time_point now) {
    if (!filter_matches_message(min, max, WM_TIMER)) return nullptr;
    Timer* best = nullptr;
    for (Timer& t : queue.timers)
        if (t.due <= now && filter_matches_window(filter, t.hwnd) && (!best || t.due < best->due)) best = &t;
    return best;
}

void rearm_timer(Timer& timer, Clock::time_point now) {
    auto periods_behind = (now - timer.due) / timer.period;
    timer.due += timer.period * (periods_behind + 1);
}

bool next_timer_due(const ThreadQueue& queue, HWND filter, UINT min, UINT max, Clock::time_point* when) {
    if (!filter_matches_message(min, max, WM_TIMER)) return false;
    bool found = false;
    for (const Timer& t : queue.timers) {
        if (!filter_matches_window(filter, t.hwnd)) continue;
        if (!found || t.due < *when) *when = t.due;
        found = true;
    }
    return found;
}

bool is_timer_proc(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
    std::lock_guard lock(window_system_mutex());
    const auto& timers = current_queue()->timers;
    return std::any_of(timers.begin(), timers.end(),
                       [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && t.proc == proc; });
}

}  // namespace platform::user32

using namespace platform::user32;

namespace {

Timer* find_timer(ThreadQueue& queue, HWND hwnd, UINT_PTR id) {
    auto it = std::find_if(queue.timers.begin(), queue.timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    return it == queue.timers.end() ? nullptr : &*it;
}

UINT_PTR unused_thread_timer_id(ThreadQueue& queue) {
    do {
        if (++queue.last_thread_timer_id == 0) queue.last_thread_timer_id = 1;
    } while (find_timer(queue, nullptr, queue.last_thread_timer_id));
    return queue.last_thread_timer_id;
}

}  // namespace

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    uElapse = std::clamp<UINT>(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard lock(window_system_mutex());
        if (hWnd) {
            // A window's timer runs on the window's own thread, whoever sets it.
            Window* w = find_window(hWnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            queue = w->queue;
        } else {
            queue = current_queue();
            if (!find_timer(*queue, nullptr, nIDEvent)) nIDEvent = unused_thread_timer_id(*queue);
        }
        Timer* timer = find_timer(*queue, hWnd, nIDEvent);
        if (!timer) timer = &queue->timers.emplace_back(Timer{hWnd, nIDEvent, {}, {}, nullptr});
        timer->period = std::chrono::milliseconds(uElapse);
        timer->due = Clock::now() + timer->period;
        timer->proc = lpTimerFunc;
    }
    queue->wake.notify_one();  // a thread waiting for a later timer must wait less now
    return hWnd && nIDEvent == 0 ? 1 : nIDEvent;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    std::lock_guard lock(window_system_mutex());
    std::shared_ptr<ThreadQueue> queue;
    if (hWnd) {
        Window* w = find_window(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        queue = w->queue;
    } else {
        queue = current_queue();
    }
    auto removed = std::erase_if(queue->timers, [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
    if (!removed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
