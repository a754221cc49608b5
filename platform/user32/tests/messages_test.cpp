#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "recording_window.h"
#include "wine.h"

using namespace user32_tests;

namespace {

class Messages : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(recording_class(), nullptr);
        clear_journal();
    }
};

TEST_F(Messages, RegisteredMessagesAreStablePerNameIgnoringCase) {
    UINT first = RegisterWindowMessageA("WM_DS_EVENT_NOTIFICATION");
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageA("wm_ds_event_notification"), first);
    UINT other = RegisterWindowMessageA("Another message");
    EXPECT_NE(other, first);
    EXPECT_GE(other, 0xC000u);
    WNDCLASSA wc{};
    EXPECT_EQ(RegisterWindowMessageA("RECORDINGWINDOW"),
              static_cast<UINT>(GetClassInfoA(GetModuleHandleA(nullptr), recording_class(), &wc)))
        << "classes and messages share one atom table";
    SetLastError(0);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Messages, PostsFromManyThreadsArriveInOrderOnTheOwnerThread) {
    HWND hwnd = create_recording_window();
    ASSERT_NE(hwnd, nullptr);
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kThreads; ++p)
        producers.emplace_back([=] {
            for (int i = 0; i < kEach; ++i)
                while (!PostMessageA(hwnd, WM_USER, static_cast<WPARAM>(p), i)) std::this_thread::yield();
        });
    int received = 0;
    MSG msg;
    while (received < kThreads * kEach && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageA(&msg);
        if (msg.message == WM_USER) ++received;
    }
    for (auto& t : producers) t.join();

    std::map<WPARAM, LPARAM> next;
    for (const Seen& s : journal()) {
        if (s.message != WM_USER) continue;
        EXPECT_EQ(s.thread, GetCurrentThreadId());
        EXPECT_EQ(s.lparam, next[s.wparam]++) << "producer " << s.wparam;
    }
    for (int p = 0; p < kThreads; ++p) EXPECT_EQ(next[static_cast<WPARAM>(p)], kEach);
    DestroyWindow(hwnd);
}

TEST_F(Messages, PeekFilters) {
    HWND a = create_recording_window();
    HWND b = create_recording_window();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto post_all = [&] {
        PostMessageA(a, WM_USER + 1, 0, 0);
        PostMessageA(b, WM_USER + 2, 0, 0);
        PostThreadMessageA(GetCurrentThreadId(), WM_USER + 3, 0, 0);
        PostMessageA(a, WM_APP, 0, 0);
    };
    struct Case {
        const char* name;
        HWND filter;
        UINT min, max;
        bool found;
        UINT message;
    } cases[] = {
        {"no filter takes the oldest", nullptr, 0, 0, true, WM_USER + 1},
        {"one window", b, 0, 0, true, WM_USER + 2},
        {"thread messages only", reinterpret_cast<HWND>(-1), 0, 0, true, WM_USER + 3},
        {"a range", nullptr, WM_USER + 2, WM_USER + 3, true, WM_USER + 2},
        {"window and range", a, WM_APP, WM_APP, true, WM_APP},
        {"nothing in range", b, WM_APP, WM_APP + 10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        post_all();
        MSG msg{};
        EXPECT_EQ(PeekMessageA(&msg, c.filter, c.min, c.max, PM_NOREMOVE), c.found ? TRUE : FALSE);
        if (c.found) {
            EXPECT_EQ(msg.message, c.message);
            MSG again{};
            ASSERT_TRUE(PeekMessageA(&again, c.filter, c.min, c.max, PM_REMOVE)) << "PM_NOREMOVE left it";
            EXPECT_EQ(again.message, c.message);
            MSG after{};
            while (PeekMessageA(&after, c.filter, c.min, c.max, PM_REMOVE))
                EXPECT_NE(after.hwnd == again.hwnd && after.message == again.message, true) << "taken once";
        }
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(Messages, QuitComesAfterPostedMessagesAndBeforeTimers) {
    HWND hwnd = create_recording_window();
    ASSERT_NE(hwnd, nullptr);
    ASSERT_NE(SetTimer(hwnd, 1, 10, nullptr), 0u);
    Sleep(20);
    PostQuitMessage(5);
    PostMessageA(hwnd, WM_USER, 0, 0);

    MSG msg;
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    EXPECT_EQ(GetMessageA(&msg, nullptr, WM_USER, WM_USER), FALSE) << "WM_QUIT passes any filter";
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    KillTimer(hwnd, 1);
    DestroyWindow(hwnd);
}

TEST_F(Messages, GetMessageRefusesWindowsThatAreNotTheThreads) {
    HWND theirs = nullptr;
    std::thread([&] { theirs = create_recording_window(); }).join();  // gone with its thread
    HWND elsewhere = nullptr;
    bool done = false;
    std::mutex m;
    std::condition_variable cv;
    std::thread owner([&] {
        std::unique_lock lock(m);
        elsewhere = create_recording_window();
        cv.notify_all();
        cv.wait(lock, [&] { return done; });
        DestroyWindow(elsewhere);
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return elsewhere != nullptr; });
    }
    // A window of another thread is one this thread "must" not name; Wine waits for ever for its
    // messages instead of answering -1, so it is tried here only.
    std::vector<HWND> filters = {theirs};
    if (!testsupport::running_on_wine()) filters.push_back(elsewhere);
    for (HWND filter : filters) {
        MSG msg;
        SetLastError(0);
        EXPECT_EQ(GetMessageA(&msg, filter, 0, 0), -1);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    }
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    owner.join();
}

TEST_F(Messages, ThreadMessagesNeedAThreadWithAQueue) {
    DWORD no_queue_thread = 0;
    std::thread([&] { no_queue_thread = GetCurrentThreadId(); }).join();
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(no_queue_thread, WM_USER, 0, 0));
    // Documented: ERROR_INVALID_THREAD_ID for a thread that is not valid or has no queue. Wine
    // answers ERROR_INVALID_PARAMETER.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(testsupport::running_on_wine() ? ERROR_INVALID_PARAMETER
                                                                                : ERROR_INVALID_THREAD_ID));

    std::atomic<DWORD> consumer_id{0};
    MSG got{};
    std::thread consumer([&] {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // any message function makes the queue
        consumer_id = GetCurrentThreadId();
        if (GetMessageA(&msg, nullptr, 0, 0) > 0) got = msg;
    });
    while (!consumer_id) std::this_thread::yield();
    EXPECT_TRUE(PostThreadMessageA(consumer_id, WM_USER, 7, 8));
    consumer.join();
    EXPECT_EQ(got.hwnd, nullptr);
    EXPECT_EQ(got.message, static_cast<UINT>(WM_USER));
    EXPECT_EQ(got.wParam, 7u);
    EXPECT_EQ(got.lParam, 8);
}

TEST_F(Messages, AQueueHoldsAtMostTenThousandPostedMessages) {
    HWND hwnd = create_recording_window();
    ASSERT_NE(hwnd, nullptr);
    int posted = 0;
    while (posted < 20000 && PostMessageA(hwnd, WM_USER, 0, 0)) ++posted;
    if (testsupport::running_on_wine()) {
        // Wine has no limit, where the documentation has 10,000 and ERROR_NOT_ENOUGH_QUOTA.
        EXPECT_EQ(posted, 20000);
    } else {
        EXPECT_EQ(posted, 10000);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
    }
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(PostMessageA(hwnd, WM_USER, 0, 0)) << "room again once one was taken";
    DestroyWindow(hwnd);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "the window's messages went with it";
}

}  // namespace
