#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <vector>

#include "recording_window.h"
#include "wine.h"

using namespace user32_tests;

namespace {

class Timers : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(recording_class(), nullptr);
        hwnd_ = create_recording_window();
        ASSERT_NE(hwnd_, nullptr);
        clear_journal();
    }
    void TearDown() override { DestroyWindow(hwnd_); }

    // Takes every WM_TIMER that is ready now, without waiting.
    std::vector<MSG> ready_timer_messages() {
        std::vector<MSG> out;
        MSG msg;
        while (PeekMessageA(&msg, hwnd_, WM_TIMER, WM_TIMER, PM_REMOVE)) out.push_back(msg);
        return out;
    }

    HWND hwnd_ = nullptr;
};

TEST_F(Timers, SettingAnIdentifierInUseReplacesThatTimer) {
    EXPECT_EQ(SetTimer(hwnd_, 5, 60000, nullptr), 5u);
    EXPECT_EQ(SetTimer(hwnd_, 5, 10, nullptr), 5u) << "the same identifier comes back";
    MSG msg;
    ASSERT_EQ(GetMessageA(&msg, hwnd_, 0, 0), TRUE) << "the short period is the one that counts";
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.wParam, 5u);
    DispatchMessageA(&msg);
    EXPECT_EQ(messages_of(hwnd_), std::vector<UINT>{WM_TIMER});

    EXPECT_TRUE(KillTimer(hwnd_, 5));
    SetLastError(0);
    EXPECT_FALSE(KillTimer(hwnd_, 5)) << "there was only one timer 5";
    Sleep(30);
    EXPECT_TRUE(ready_timer_messages().empty());
}

TEST_F(Timers, ATimerThatFellBehindYieldsOneMessage) {
    ASSERT_EQ(SetTimer(hwnd_, 1, 40, nullptr), 1u);
    Sleep(400);  // ten periods go by unfetched
    EXPECT_EQ(ready_timer_messages().size(), 1u);
    MSG msg;
    ASSERT_EQ(GetMessageA(&msg, hwnd_, 0, 0), TRUE) << "the timer ticks on after that";
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    KillTimer(hwnd_, 1);
}

TEST_F(Timers, PostedMessagesComeBeforeADueTimer) {
    ASSERT_NE(SetTimer(hwnd_, 2, 10, nullptr), 0u);
    Sleep(30);
    for (int i = 0; i < 3; ++i) PostMessageA(hwnd_, WM_USER, static_cast<WPARAM>(i), 0);
    EXPECT_EQ(pump_ready(), 4);
    EXPECT_EQ(messages_of(hwnd_), (std::vector<UINT>{WM_USER, WM_USER, WM_USER, WM_TIMER}));
    KillTimer(hwnd_, 2);
}

TEST_F(Timers, AnotherThreadMaySetAWindowsTimerWhichTicksOnTheOwner) {
    std::thread([&] { EXPECT_EQ(SetTimer(hwnd_, 3, 10, nullptr), 3u); }).join();
    MSG msg;
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE) << "the owner thread's GetMessageA wakes for it";
    EXPECT_EQ(msg.hwnd, hwnd_);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    KillTimer(hwnd_, 3);
}

std::vector<UINT_PTR> g_ticks;
void CALLBACK note_tick(HWND hwnd, UINT message, UINT_PTR id, DWORD) {
    EXPECT_EQ(hwnd, nullptr);
    EXPECT_EQ(message, static_cast<UINT>(WM_TIMER));
    g_ticks.push_back(id);
}
void CALLBACK never_set(HWND, UINT, UINT_PTR, DWORD) { ADD_FAILURE() << "a forged WM_TIMER reached a procedure"; }

TEST_F(Timers, ThreadTimersGetIdentifiersFromTheSystemAndCallTheirProcedure) {
    UINT_PTR a = SetTimer(nullptr, 0, 10, note_tick);
    UINT_PTR b = SetTimer(nullptr, 0, 10, note_tick);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(SetTimer(nullptr, a, 15, note_tick), a) << "an existing thread timer is replaced";
    UINT_PTR unused = a + b + 1000;
    UINT_PTR c = SetTimer(nullptr, unused, 10, note_tick);
    EXPECT_NE(c, unused) << "an identifier that names no timer is not taken";
    EXPECT_TRUE(KillTimer(nullptr, b));
    EXPECT_TRUE(KillTimer(nullptr, c));

    g_ticks.clear();
    MSG msg;
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.hwnd, nullptr);
    // WM_TIMER's lParam is the timer's procedure; Wine puts a handle of its own there.
    const bool wine = testsupport::running_on_wine();
    if (!wine) {
        EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(note_tick));
    }
    DispatchMessageA(&msg);
    EXPECT_EQ(g_ticks, std::vector<UINT_PTR>{a});
    EXPECT_TRUE(KillTimer(nullptr, a));

    // A WM_TIMER made up by the caller does not get its lParam called. Not tried on Wine, which
    // calls whatever the lParam points to.
    if (!wine) {
        MSG forged{nullptr, WM_TIMER, a, reinterpret_cast<LPARAM>(never_set), 0, {0, 0}};
        DispatchMessageA(&forged);
    }
}

}  // namespace
