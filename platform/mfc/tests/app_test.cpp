#include <afxdisp.h>
#include <afxwin.h>
#include <gtest/gtest.h>

#include "journal.h"

namespace {

using StateFn = AFX_MODULE_STATE* (*)();
using AppFn = CWinApp* (*)();
using CreateFn = CWnd* (*)();
using DeleteFn = void (*)(CWnd*);

template <typename Fn>
Fn entry(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

TEST(MfcDll, StartsAfterItsStaticObjectsAndStopsBeforeThem) {
    mfc_journal().clear();
    HMODULE module = LoadLibraryA(TEST_MODULE_PATH);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(mfc_journal(), (std::vector<std::string>{
                                 "construct app; the module state has it: yes",
                                 "construct later static",
                                 "InitInstance; own state: yes, instance: yes",
                             }));
    mfc_journal().clear();
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(mfc_journal(), (std::vector<std::string>{
                                 "ExitInstance; own state: yes",
                                 "destroy later static",
                                 "destroy app",
                             }));
}

TEST(MfcDll, InitInstanceReturningFalseFailsTheLoad) {
    mfc_journal().clear();
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(REFUSING_MODULE_PATH), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(mfc_journal(), (std::vector<std::string>{
                                 "construct app; the module state has it: yes",
                                 "construct later static",
                                 "InitInstance; own state: yes, instance: yes",
                                 "ExitInstance; own state: yes",
                                 "destroy later static",
                                 "destroy app",
                             }))
        << "ExitInstance runs once, and the module is unloaded";
}

class LoadedMfcDll : public testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA(TEST_MODULE_PATH);
        ASSERT_NE(module_, nullptr);
        state_ = entry<StateFn>(module_, "TestModuleState")();
    }
    void TearDown() override { FreeLibrary(module_); }

    HMODULE module_ = nullptr;
    AFX_MODULE_STATE* state_ = nullptr;
};

TEST_F(LoadedMfcDll, ItsStateHoldsItsApplicationInstanceAndName) {
    ASSERT_NE(state_, AfxGetModuleState()) << "the DLL's state is not current until switched to";
    EXPECT_NE(AfxGetApp(), entry<AppFn>(module_, "TestModuleApp")());
    {
        AFX_MANAGE_STATE(state_);
        EXPECT_EQ(AfxGetApp(), entry<AppFn>(module_, "TestModuleApp")());
        EXPECT_EQ(AfxGetInstanceHandle(), reinterpret_cast<HINSTANCE>(module_));
        EXPECT_STREQ(AfxGetAppName(), "mfc_test_module");
    }
    EXPECT_NE(AfxGetModuleState(), state_);
}

TEST_F(LoadedMfcDll, CanUnloadWhileItsStateCountsNoObject) {
    {
        AFX_MANAGE_STATE(state_);
        EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
        AfxOleLockApp();
        EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(AfxDllCanUnloadNow(), S_OK) << "the lock is the DLL's, not the executable's";
    AFX_MANAGE_STATE(state_);
    AfxOleUnlockApp();
    EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
}

TEST_F(LoadedMfcDll, ItsWindowsRunWithItsStateWhoeverSendsToThem) {
    CWnd* wnd = entry<CreateFn>(module_, "TestModuleCreateWindow")();
    ASSERT_NE(wnd, nullptr);
    AFX_MODULE_STATE* before = AfxGetModuleState();
    EXPECT_EQ(wnd->SendMessage(WM_USER), 1);
    EXPECT_EQ(AfxGetModuleState(), before) << "and the sender's state is back afterwards";
    ASSERT_TRUE(wnd->PostMessage(WM_USER));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, wnd->GetSafeHwnd(), 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&msg), 1);
    entry<DeleteFn>(module_, "TestModuleDeleteWindow")(wnd);
}

}  // namespace
