#include "message_pump.h"

#include <windows.h>

namespace testsupport {

bool pump_messages_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + timeout;
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) return false;
        // A thread timer wakes GetMessageA at the deadline; its WM_TIMER is ours and not dispatched.
        UINT_PTR deadlineTimer = SetTimer(nullptr, 0, static_cast<UINT>(left.count()) + 1, nullptr);
        MSG msg;
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        KillTimer(nullptr, deadlineTimer);
        if (got <= 0) return done();
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == deadlineTimer) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

void pump_messages_for(std::chrono::milliseconds duration) {
    pump_messages_until([] { return false; }, duration);
}

}  // namespace testsupport
