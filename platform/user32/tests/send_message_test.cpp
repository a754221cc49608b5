#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "recording_window.h"
#include "wine.h"

using namespace user32_tests;

namespace {

constexpr UINT kAsk = WM_USER + 10;       // answered with wParam + 1
constexpr UINT kAskBack = WM_USER + 11;   // answered by sending kAsk to the window in lParam
constexpr UINT kStop = WM_USER + 12;      // ends the owner's loop

std::atomic<DWORD> g_answering_thread{0};

LRESULT CALLBACK answering_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case kAsk: g_answering_thread = GetCurrentThreadId(); return static_cast<LRESULT>(wparam + 1);
    case kAskBack: return 100 * SendMessageA(reinterpret_cast<HWND>(lparam), kAsk, wparam, 0);
    case kStop: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

HWND create_answering_window() {
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = answering_proc;
        wc.lpszClassName = "AnsweringWindow";
        return RegisterClassA(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExA(0, "AnsweringWindow", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

// A thread that owns one answering window and pumps its messages until told to stop.
class OwnerThread {
public:
    OwnerThread() {
        thread_ = std::thread([this] {
            hwnd_ = create_answering_window();
            thread_id_ = GetCurrentThreadId();
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
            DestroyWindow(hwnd_.load());
        });
        while (!thread_id_) std::this_thread::yield();
    }
    ~OwnerThread() {
        PostMessageA(hwnd_, kStop, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }
    DWORD thread_id() const { return thread_id_; }

private:
    std::atomic<HWND> hwnd_{nullptr};
    std::atomic<DWORD> thread_id_{0};
    std::thread thread_;
};

TEST(SendMessage, SameThreadIsADirectCall) {
    HWND hwnd = create_answering_window();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(SendMessageA(hwnd, kAsk, 41, 0), 42);
    EXPECT_EQ(g_answering_thread, GetCurrentThreadId());
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "nothing went through the queue";
    DestroyWindow(hwnd);
    SetLastError(0);
    EXPECT_EQ(SendMessageA(hwnd, kAsk, 41, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(SendMessage, AnotherThreadsWindowAnswersFromItsOwnLoop) {
    OwnerThread owner;
    ASSERT_NE(owner.hwnd(), nullptr);
    EXPECT_EQ(SendMessageA(owner.hwnd(), kAsk, 1, 0), 2);
    EXPECT_EQ(g_answering_thread, owner.thread_id());
}

TEST(SendMessage, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    OwnerThread owner;
    HWND mine = create_answering_window();
    ASSERT_NE(mine, nullptr);
    // The owner answers by sending back to this thread, which is itself waiting in SendMessageA.
    EXPECT_EQ(SendMessageA(owner.hwnd(), kAskBack, 6, reinterpret_cast<LPARAM>(mine)), 700);
    EXPECT_EQ(g_answering_thread, GetCurrentThreadId());
    DestroyWindow(mine);
}

TEST(SendMessage, ASenderIsReleasedWhenTheOwnerEndsWithoutAnswering) {
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<bool> sending{false};
    std::thread owner([&] {
        hwnd = create_answering_window();
        while (!sending) std::this_thread::yield();
        Sleep(100);  // the sender is waiting by now; this thread never fetches a message
    });
    while (!hwnd) std::this_thread::yield();
    LRESULT result = -1;
    DWORD error = 0;
    std::thread sender([&] {
        SetLastError(0);
        sending = true;
        result = SendMessageA(hwnd, kAsk, 1, 0);
        error = GetLastError();
    });
    owner.join();
    sender.join();
    EXPECT_EQ(result, 0);
    // The documentation does not say what the last error is then: none here, ERROR_ACCESS_DENIED
    // on Wine.
    EXPECT_EQ(error, testsupport::running_on_wine() ? static_cast<DWORD>(ERROR_ACCESS_DENIED) : 0u)
        << "the message was queued and then answered for the ended thread";
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(SendMessage, SentMessagesIgnoreTheFetchFilter) {
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        hwnd = create_answering_window();
        MSG msg;
        // Only ever asks for a message nobody posts; sent ones are delivered all the same.
        while (!stop) PeekMessageA(&msg, nullptr, WM_APP + 99, WM_APP + 99, PM_REMOVE);
        DestroyWindow(hwnd.load());
    });
    while (!hwnd) std::this_thread::yield();
    EXPECT_EQ(SendMessageA(hwnd, kAsk, 9, 0), 10);
    stop = true;
    owner.join();
}

}  // namespace
