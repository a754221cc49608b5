// Windows: creation, destruction, window data and the default procedure.
#include <windows.h>

#include <unistd.h>

#include <atomic>
#include <vector>

#include "user32/test_hooks.h"
#include "user32/window_system.h"

using namespace platform::user32;

namespace {

std::atomic<DWORD> g_fail_next_create{0};  // the error the next creation fails with; 0 for none
uintptr_t g_last_handle = 0x10000;         // under the window system's mutex

// Asks whatever procedure the window has now: a procedure may subclass the window mid-creation.
LRESULT send_to_own_window(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return call_window_proc(window_proc(hwnd), hwnd, message, wparam, lparam);
}

void remove_window(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w) return;
    forget_window_messages(*w->queue, hwnd);
    --w->cls->windows;
    window_table().erase(hwnd);
}

Window* window_or_error(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

}  // namespace

void platform::fail_next_create_window(DWORD error) { g_fail_next_create = error ? error : ERROR_NOT_ENOUGH_MEMORY; }

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    if (DWORD error = g_fail_next_create.exchange(0)) {
        SetLastError(error);
        return nullptr;
    }
    HWND hwnd = nullptr;
    {
        std::lock_guard lock(window_system_mutex());
        std::shared_ptr<WindowClass> cls = find_class(lpClassName, hInstance);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        HWND parent = hWndParent == HWND_MESSAGE ? nullptr : hWndParent;
        if (parent && !find_window(parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        g_last_handle += 2;
        hwnd = reinterpret_cast<HWND>(g_last_handle);
        auto w = std::make_unique<Window>();
        w->handle = hwnd;
        w->cls = cls;
        w->proc = cls->proc;
        w->instance = hInstance;
        w->parent = parent;
        w->id = (dwStyle & WS_CHILD) ? reinterpret_cast<LONG_PTR>(hMenu) : 0;
        w->style = dwStyle;
        w->ex_style = dwExStyle;
        w->thread_id = GetCurrentThreadId();
        w->queue = current_queue();
        ++cls->windows;
        window_table().emplace(hwnd, std::move(w));
    }

    CREATESTRUCTA cs{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X, static_cast<LONG>(dwStyle),
                     lpWindowName, lpClassName, dwExStyle};
    if (!send_to_own_window(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        // The window never came to be, but its procedure saw it begin, so it also sees it end.
        if (IsWindow(hwnd)) send_to_own_window(hwnd, WM_NCDESTROY, 0, 0);
        std::lock_guard lock(window_system_mutex());
        remove_window(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;
    if (send_to_own_window(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    {
        std::lock_guard lock(window_system_mutex());
        Window* w = window_or_error(hWnd);
        if (!w) return FALSE;
        if (w->thread_id != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (w->destroying) return TRUE;
        w->destroying = true;
        // Its timers and queued messages go first: nothing more is dispatched to a dying window.
        forget_window_messages(*w->queue, hWnd);
    }
    send_to_own_window(hWnd, WM_DESTROY, 0, 0);

    std::vector<HWND> children;
    {
        std::lock_guard lock(window_system_mutex());
        for (auto& [hwnd, w] : window_table())
            if (w->parent == hWnd && !w->destroying) children.push_back(hwnd);
    }
    for (HWND child : children) {
        if (DestroyWindow(child)) continue;
        std::lock_guard lock(window_system_mutex());  // another thread's child outlives its parent
        if (Window* w = find_window(child)) w->parent = nullptr;
    }

    send_to_own_window(hWnd, WM_NCDESTROY, 0, 0);
    std::lock_guard lock(window_system_mutex());
    remove_window(hWnd);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
    std::lock_guard lock(window_system_mutex());
    return find_window(hWnd) != nullptr;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    std::lock_guard lock(window_system_mutex());
    Window* w = window_or_error(hWnd);
    if (!w) return 0;
    if (lpdwProcessId) *lpdwProcessId = static_cast<DWORD>(getpid());
    return w->thread_id;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    bool was_disabled = false;
    {
        std::lock_guard lock(window_system_mutex());
        Window* w = window_or_error(hWnd);
        if (!w) return FALSE;
        was_disabled = (w->style & WS_DISABLED) != 0;
        if (was_disabled == !bEnable) return was_disabled;
        w->style = bEnable ? (w->style & ~static_cast<DWORD>(WS_DISABLED)) : (w->style | WS_DISABLED);
    }
    // A window being disabled first gives up any mode it is in (capture, a menu, a drag).
    if (!bEnable) SendMessageA(hWnd, WM_CANCELMODE, 0, 0);
    SendMessageA(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return was_disabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    std::lock_guard lock(window_system_mutex());
    Window* w = window_or_error(hWnd);
    return w && !(w->style & WS_DISABLED);
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
    std::lock_guard lock(window_system_mutex());
    Window* w = window_or_error(hWnd);
    if (!w) return 0;
    switch (nIndex) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_USERDATA: return w->user_data;
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
    }
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    std::lock_guard lock(window_system_mutex());
    Window* w = window_or_error(hWnd);
    if (!w) return 0;
    LONG_PTR previous = 0;
    switch (nIndex) {
    case GWLP_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(dwNewLong);
        break;
    case GWLP_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(dwNewLong);
        break;
    case GWLP_ID:
        previous = w->id;
        w->id = dwNewLong;
        break;
    case GWL_STYLE:
        previous = static_cast<LONG_PTR>(w->style);
        w->style = static_cast<DWORD>(dwNewLong);
        break;
    case GWL_EXSTYLE:
        previous = static_cast<LONG_PTR>(w->ex_style);
        w->ex_style = static_cast<DWORD>(dwNewLong);
        break;
    case GWLP_USERDATA:
        previous = w->user_data;
        w->user_data = dwNewLong;
        break;
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
    }
    return previous;
}

LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return call_window_proc(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM, LPARAM) {
    switch (Msg) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    default: return 0;
    }
}
