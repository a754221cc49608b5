// fail_next_create_window on Windows: a CBT hook on the calling thread, which refuses the next
// window creation (HCBT_CREATEWND answered nonzero) and then removes itself. Unlike the stand-in
// it reaches the calling thread's creations only, which is where the tests make their windows.
#include "user32/test_hooks.h"

namespace platform {
namespace {

thread_local HHOOK t_hook = nullptr;
thread_local DWORD t_error = 0;

LRESULT CALLBACK RefuseCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        UnhookWindowsHookEx(t_hook);
        t_hook = nullptr;
        SetLastError(t_error);
        return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void fail_next_create_window(DWORD error) {
    if (t_hook) UnhookWindowsHookEx(t_hook);
    t_error = error;
    t_hook = SetWindowsHookExA(WH_CBT, RefuseCreation, nullptr, GetCurrentThreadId());
}

}  // namespace platform
