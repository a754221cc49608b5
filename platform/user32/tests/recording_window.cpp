#include "recording_window.h"

namespace user32_tests {
namespace {

std::mutex g_mutex;
std::vector<Seen> g_journal;

LRESULT CALLBACK recording_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    {
        std::lock_guard lock(g_mutex);
        g_journal.push_back(Seen{hwnd, message, wparam, lparam, GetCurrentThreadId()});
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace

LPCSTR recording_class() {
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = recording_proc;
        wc.lpszClassName = "RecordingWindow";
        return RegisterClassA(&wc) != 0;
    }();
    return registered ? "RecordingWindow" : nullptr;
}

HWND create_recording_window(HWND parent) {
    return CreateWindowExA(0, recording_class(), "", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, nullptr,
                           nullptr, nullptr);
}

std::vector<Seen> journal() {
    std::lock_guard lock(g_mutex);
    return g_journal;
}

std::vector<UINT> messages_of(HWND hwnd) {
    std::vector<UINT> out;
    for (const Seen& s : journal())
        if (s.hwnd == hwnd) out.push_back(s.message);
    return out;
}

void clear_journal() {
    std::lock_guard lock(g_mutex);
    g_journal.clear();
}

int pump_ready() {
    int n = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
        ++n;
    }
    return n;
}

}  // namespace user32_tests
