#include <afxwin.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "user32/test_hooks.h"

namespace {

UINT g_registered = 0;

// Handles two messages through its map and notes everything that reaches its default procedure.
class CNotingWnd : public CWnd {
public:
    std::vector<UINT> defaulted;
    std::vector<AFX_MODULE_STATE*> states_in_handlers;
    bool post_nc_destroy_called = false;

    BOOL Create(DWORD style = WS_POPUP) {
        return CreateEx(WS_EX_TOPMOST, AfxRegisterWndClass(CS_NOCLOSE | CS_HREDRAW | CS_VREDRAW), nullptr, style, 0, 0,
                        10, 10, nullptr, nullptr);
    }

protected:
    LRESULT OnOne(WPARAM wParam, LPARAM) {
        states_in_handlers.push_back(AfxGetModuleState());
        return static_cast<LRESULT>(wParam) + 1;
    }
    LRESULT OnRegistered(WPARAM, LPARAM lParam) { return lParam * 2; }
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        defaulted.push_back(message);
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
    void PostNcDestroy() override { post_nc_destroy_called = true; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CNotingWnd, CWnd)
    ON_MESSAGE(WM_USER + 1, OnOne)
    ON_REGISTERED_MESSAGE(g_registered, OnRegistered)
END_MESSAGE_MAP()

class MfcWindows : public testing::Test {
protected:
    void SetUp() override { g_registered = RegisterWindowMessageA("MfcWindows.Registered"); }
};

TEST_F(MfcWindows, MessagesGoThroughTheMapThenTheDefaultProcedure) {
    CNotingWnd wnd;
    ASSERT_TRUE(wnd.Create());
    ASSERT_NE(wnd.GetSafeHwnd(), nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
    // The real window system sends more on the way (WM_NCCALCSIZE, WM_SIZE, WM_MOVE).
    ASSERT_FALSE(wnd.defaulted.empty());
    EXPECT_EQ(wnd.defaulted.front(), static_cast<UINT>(WM_NCCREATE)) << "attached from its very first message";
    EXPECT_NE(std::find(wnd.defaulted.begin(), wnd.defaulted.end(), static_cast<UINT>(WM_CREATE)), wnd.defaulted.end());

    wnd.defaulted.clear();
    EXPECT_EQ(wnd.SendMessage(WM_USER + 1, 41), 42);
    EXPECT_EQ(wnd.SendMessage(g_registered, 0, 21), 42);
    EXPECT_TRUE(wnd.defaulted.empty()) << "handled messages stop at their handler";

    ASSERT_EQ(wnd.SetTimer(1, 10, nullptr), 1u);
    MSG msg;
    ASSERT_EQ(GetMessageA(&msg, wnd.m_hWnd, 0, 0), TRUE);
    DispatchMessageA(&msg);
    wnd.KillTimer(1);
    EXPECT_EQ(wnd.defaulted, (std::vector<UINT>{WM_TIMER}));
}

TEST_F(MfcWindows, HandlersRunWithTheWindowsModuleStateCurrent) {
    CNotingWnd wnd;
    ASSERT_TRUE(wnd.Create());
    AFX_MODULE_STATE elsewhere(TRUE, nullptr);
    {
        AFX_MANAGE_STATE(&elsewhere);
        wnd.SendMessage(WM_USER + 1);
        EXPECT_EQ(AfxGetModuleState(), &elsewhere);
    }
    wnd.SendMessage(WM_USER + 1);
    EXPECT_EQ(wnd.states_in_handlers,
              (std::vector<AFX_MODULE_STATE*>{AfxGetStaticModuleState(), AfxGetStaticModuleState()}));
}

TEST_F(MfcWindows, DestroyingDetachesAndTheDestructorDestroys) {
    HWND hwnd = nullptr;
    {
        CNotingWnd wnd;
        ASSERT_TRUE(wnd.Create());
        hwnd = wnd.m_hWnd;
        wnd.defaulted.clear();
        ASSERT_TRUE(wnd.DestroyWindow());
        EXPECT_EQ(wnd.defaulted, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
        EXPECT_TRUE(wnd.post_nc_destroy_called);
        EXPECT_EQ(wnd.m_hWnd, nullptr);
        EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
        EXPECT_FALSE(wnd.DestroyWindow());

        ASSERT_TRUE(wnd.Create()) << "the object can have a window again";
        hwnd = wnd.m_hWnd;
    }
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

TEST_F(MfcWindows, ModalStateDisablesUntilItEnds) {
    CNotingWnd wnd;
    ASSERT_TRUE(wnd.Create());
    wnd.defaulted.clear();
    wnd.BeginModalState();
    EXPECT_FALSE(wnd.IsWindowEnabled());
    wnd.EndModalState();
    EXPECT_TRUE(wnd.IsWindowEnabled());
    EXPECT_EQ(wnd.defaulted, (std::vector<UINT>{WM_CANCELMODE, WM_ENABLE, WM_ENABLE}));
}

TEST_F(MfcWindows, AFailedCreationLeavesNothingBehind) {
    CNotingWnd wnd;
    platform::fail_next_create_window();
    EXPECT_FALSE(wnd.Create());
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    EXPECT_TRUE(wnd.defaulted.empty());
    // No creation is left pending on the thread for the next window to be mistaken for.
    HWND plain = CreateWindowExA(0, AfxRegisterWndClass(0), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 AfxGetInstanceHandle(), nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    DestroyWindow(plain);
}

LRESULT CALLBACK plain_class_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_USER + 5) return 77;
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

TEST_F(MfcWindows, AWindowOfAnotherClassIsTakenOverAfterCreation) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = plain_class_proc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.lpszClassName = "MfcWindows.Plain";
    ASSERT_NE(RegisterClassA(&wc), 0);
    CNotingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, "MfcWindows.Plain", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr));
    EXPECT_EQ(GetWindowLongPtrA(wnd.m_hWnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(AfxWndProc));
    EXPECT_EQ(wnd.SendMessage(WM_USER + 5), 77) << "the class's procedure answers what MFC does not handle";
    EXPECT_EQ(wnd.defaulted, std::vector<UINT>{WM_USER + 5});
    EXPECT_EQ(wnd.SendMessage(WM_USER + 1, 1), 2);
}

}  // namespace
