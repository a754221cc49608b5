#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "recording_window.h"
#include "user32/test_hooks.h"
#include "wine.h"

using namespace user32_tests;

namespace {

class Windows : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(recording_class(), nullptr);
        clear_journal();
    }
};

HINSTANCE fake_instance(uintptr_t n) { return reinterpret_cast<HINSTANCE>(n); }

// The messages of a window's making and ending, of all it was sent: the real window system sends
// more on the way (WM_GETMINMAXINFO, WM_NCCALCSIZE, WM_SIZE, WM_MOVE, ...).
std::vector<UINT> lifecycle(const std::vector<UINT>& messages) {
    std::vector<UINT> out;
    for (UINT m : messages)
        if (m == WM_NCCREATE || m == WM_CREATE || m == WM_DESTROY || m == WM_NCDESTROY) out.push_back(m);
    return out;
}

LRESULT CALLBACK answer_one(HWND, UINT message, WPARAM, LPARAM) { return message == WM_NCCREATE ? TRUE : 1; }
LRESULT CALLBACK answer_two(HWND, UINT message, WPARAM, LPARAM) { return message == WM_NCCREATE ? TRUE : 2; }

TEST_F(Windows, ClassesBelongToTheirInstanceUnlessGlobal) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = answer_one;
    wc.hInstance = fake_instance(0x1000);
    wc.lpszClassName = "Scoped";
    ATOM atom = RegisterClassA(&wc);
    ASSERT_NE(atom, 0);
    EXPECT_GE(atom, 0xC000);

    WNDCLASSA same = wc;
    same.lpszClassName = "SCOPED";
    SetLastError(0);
    EXPECT_EQ(RegisterClassA(&same), 0) << "names are compared ignoring case";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    WNDCLASSA other = wc;
    other.lpfnWndProc = answer_two;
    other.hInstance = fake_instance(0x2000);
    EXPECT_EQ(RegisterClassA(&other), atom) << "another instance may use the name; the atom is the name's";

    HWND first = CreateWindowExA(0, "scoped", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, fake_instance(0x1000), nullptr);
    HWND second = CreateWindowExA(0, MAKEINTATOM(atom), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  fake_instance(0x2000), nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(SendMessageA(first, WM_USER, 0, 0), 1);
    EXPECT_EQ(SendMessageA(second, WM_USER, 0, 0), 2);

    SetLastError(0);
    EXPECT_EQ(CreateWindowExA(0, "Scoped", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, fake_instance(0x3000), nullptr),
              nullptr);
    // The documentation names no code; Wine's is ERROR_CLASS_DOES_NOT_EXIST.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(testsupport::running_on_wine() ? ERROR_CLASS_DOES_NOT_EXIST
                                                                                : ERROR_CANNOT_FIND_WND_CLASS));

    WNDCLASSA global = wc;
    global.style = CS_GLOBALCLASS;
    global.lpszClassName = "Everywhere";
    ASSERT_NE(RegisterClassA(&global), 0);
    HWND anywhere = CreateWindowExA(0, "Everywhere", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    fake_instance(0x3000), nullptr);
    EXPECT_NE(anywhere, nullptr);

    SetLastError(0);
    EXPECT_FALSE(UnregisterClassA("Scoped", fake_instance(0x1000)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    EXPECT_TRUE(DestroyWindow(first));
    EXPECT_TRUE(UnregisterClassA("Scoped", fake_instance(0x1000)));
    EXPECT_FALSE(UnregisterClassA("Scoped", fake_instance(0x1000)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
    EXPECT_EQ(SendMessageA(second, WM_USER, 0, 0), 2) << "the other instance's class is untouched";

    DestroyWindow(second);
    DestroyWindow(anywhere);
    EXPECT_TRUE(UnregisterClassA("Scoped", fake_instance(0x2000)));
    EXPECT_TRUE(UnregisterClassA("Everywhere", fake_instance(0x1000)));
}

// What the procedure answers to the two creation messages decides whether the window comes to be,
// and which messages it sees on the way.
struct CreationCase {
    const char* name;
    LRESULT nccreate_answer;
    LRESULT create_answer;
    bool created;
    std::vector<UINT> messages;
    std::vector<UINT> on_wine;  // where Wine sends other ones (empty: the same)
};

const CreationCase* g_creation_case = nullptr;
std::vector<UINT> g_creation_messages;
CREATESTRUCTA g_seen_create{};
std::string g_seen_name;  // the text lpszName pointed to, which need not outlive the creation

LRESULT CALLBACK scripted_creation(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    g_creation_messages.push_back(message);
    if (message == WM_NCCREATE) {
        g_seen_create = *reinterpret_cast<CREATESTRUCTA*>(lparam);
        g_seen_name = g_seen_create.lpszName ? g_seen_create.lpszName : "(null)";
        return g_creation_case->nccreate_answer;
    }
    if (message == WM_CREATE) return g_creation_case->create_answer;
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

TEST_F(Windows, CreationMessagesAndRefusals) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = scripted_creation;
    wc.lpszClassName = "ScriptedCreation";
    ASSERT_NE(RegisterClassA(&wc), 0);
    const CreationCase cases[] = {
        {"accepted", TRUE, 0, true, {WM_NCCREATE, WM_CREATE}, {}},
        {"WM_NCCREATE refuses", FALSE, 0, false, {WM_NCCREATE, WM_NCDESTROY}, {}},
        // Wine sends no WM_DESTROY to a window whose WM_CREATE refused.
        {"WM_CREATE refuses", TRUE, -1, false, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY},
         {WM_NCCREATE, WM_CREATE, WM_NCDESTROY}},
    };
    int param = 0;
    for (const CreationCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_creation_case = &c;
        g_creation_messages.clear();
        HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, "ScriptedCreation", "title", WS_POPUP, 1, 2, 30, 40, nullptr,
                                    nullptr, nullptr, &param);
        EXPECT_EQ(hwnd != nullptr, c.created);
        EXPECT_EQ(lifecycle(g_creation_messages),
                  testsupport::running_on_wine() && !c.on_wine.empty() ? c.on_wine : c.messages);
        EXPECT_EQ(g_seen_create.lpCreateParams, &param);
        EXPECT_EQ(g_seen_create.x, 1);
        EXPECT_EQ(g_seen_create.y, 2);
        EXPECT_EQ(g_seen_create.cx, 30);
        EXPECT_EQ(g_seen_create.cy, 40);
        EXPECT_EQ(static_cast<DWORD>(g_seen_create.style), static_cast<DWORD>(WS_POPUP));
        EXPECT_EQ(g_seen_create.dwExStyle, static_cast<DWORD>(WS_EX_TOPMOST));
        EXPECT_EQ(g_seen_name, "title");
        if (hwnd) {
            EXPECT_TRUE(IsWindow(hwnd));
            DestroyWindow(hwnd);
        }
    }
    EXPECT_TRUE(UnregisterClassA("ScriptedCreation", nullptr)) << "refused windows leave nothing behind";
}

TEST_F(Windows, DestructionTakesChildrenTimersAndQueuedMessages) {
    HWND parent = create_recording_window();
    HWND child = create_recording_window(parent);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(SetTimer(parent, 7, 10, nullptr), 0u);
    ASSERT_NE(SetTimer(child, 8, 10, nullptr), 0u);
    ASSERT_TRUE(PostMessageA(parent, WM_USER, 1, 0));
    ASSERT_TRUE(PostMessageA(child, WM_USER, 2, 0));
    clear_journal();

    ASSERT_TRUE(DestroyWindow(parent));
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen& s : journal()) order.emplace_back(s.hwnd, s.message);
    const std::vector<std::pair<HWND, UINT>> expected{
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));

    Sleep(30);  // both timers would be due by now
    clear_journal();
    EXPECT_EQ(pump_ready(), 0) << "neither the posted messages nor the timers outlive the windows";

    SetLastError(0);
    EXPECT_FALSE(PostMessageA(parent, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(child));
    // Wine answers ERROR_ACCESS_DENIED for the destroyed child.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(testsupport::running_on_wine() ? ERROR_ACCESS_DENIED
                                                                                : ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(KillTimer(parent, 7));
}

TEST_F(Windows, OnlyTheOwnerDestroysAndAnEndingThreadTakesItsWindows) {
    HWND mine = create_recording_window();
    ASSERT_NE(mine, nullptr);
    DWORD error = 0;
    BOOL destroyed = TRUE;
    std::thread([&] {
        destroyed = DestroyWindow(mine);
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(mine));
    DestroyWindow(mine);

    HWND theirs = nullptr;
    DWORD their_thread = 0;
    std::thread([&] {
        theirs = create_recording_window();
        their_thread = GetCurrentThreadId();
    }).join();
    ASSERT_NE(theirs, nullptr);
    EXPECT_FALSE(IsWindow(theirs));
    std::vector<UINT> seen;
    for (const Seen& s : journal())
        if (s.hwnd == theirs && s.thread == their_thread) seen.push_back(s.message);
    // Here the ending thread's windows are destroyed on it, with their messages; on Wine they go
    // without a message.
    EXPECT_EQ(lifecycle(seen), testsupport::running_on_wine()
                                   ? (std::vector<UINT>{WM_NCCREATE, WM_CREATE})
                                   : (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
}

LRESULT CALLBACK doubling_subclass(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    return CallWindowProcA(previous, hwnd, message, wparam * 2, lparam);
}

TEST_F(Windows, WindowDataAndSubclassing) {
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, recording_class(), nullptr, WS_POPUP | WS_DISABLED, 0, 0, 1, 1, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hwnd, nullptr);
    // Wine gives every top-level window WS_CLIPSIBLINGS as well.
    const DWORD added = testsupport::running_on_wine() ? WS_CLIPSIBLINGS : 0;
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWL_STYLE), static_cast<LONG_PTR>(WS_POPUP | WS_DISABLED | added));
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWL_EXSTYLE), static_cast<LONG_PTR>(WS_EX_TOPMOST));
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE), reinterpret_cast<LONG_PTR>(GetModuleHandleA(nullptr)));
    EXPECT_FALSE(IsWindowEnabled(hwnd)) << "created disabled";
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 0);

    LONG_PTR original = GetWindowLongPtrA(hwnd, GWLP_WNDPROC);
    ASSERT_NE(original, 0);
    EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, original), 0);
    EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(doubling_subclass)), original);
    clear_journal();
    SendMessageA(hwnd, WM_USER, 21, 0);
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0].wparam, 42u) << "the subclass saw the message first and passed it on";

    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, 1234), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    DestroyWindow(hwnd);
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Windows, EnablingReportsThePreviousStateAndTellsTheWindowOfChanges) {
    HWND hwnd = create_recording_window();
    ASSERT_NE(hwnd, nullptr);
    clear_journal();
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    EXPECT_FALSE(EnableWindow(hwnd, FALSE)) << "it was enabled";
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    EXPECT_TRUE(EnableWindow(hwnd, FALSE)) << "it was disabled";
    EXPECT_TRUE(EnableWindow(hwnd, TRUE));
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    std::vector<WPARAM> enables;
    for (const Seen& s : journal())
        if (s.message == WM_ENABLE) enables.push_back(s.wparam);
    EXPECT_EQ(enables, (std::vector<WPARAM>{FALSE, TRUE})) << "WM_ENABLE only when the state changes";
    DestroyWindow(hwnd);
}

TEST_F(Windows, DefaultProcedureClosesByDestroying) {
    HWND hwnd = create_recording_window();
    ASSERT_NE(hwnd, nullptr);
    CREATESTRUCTA create{};
    create.lpszClass = recording_class();
    create.style = WS_POPUP;
    EXPECT_EQ(DefWindowProcA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)), TRUE);
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Windows, TestHookFailsExactlyTheNextCreation) {
    platform::fail_next_create_window(ERROR_OUTOFMEMORY);
    SetLastError(0);
    EXPECT_EQ(create_recording_window(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY));
    EXPECT_TRUE(journal().empty()) << "the failed creation sent nothing";
    HWND next = create_recording_window();
    EXPECT_NE(next, nullptr);
    DestroyWindow(next);
}

}  // namespace
