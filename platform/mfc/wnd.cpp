// CWnd: the handle map, creation, routing of messages through the message map, destruction.
#include <afxwin.h>

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace {

// HWND -> CWnd for every attached window. Process-wide: a handle names one window in the
// whole process, and windows may be looked up from any thread.
struct HandleMap {
    std::mutex mutex;
    std::unordered_map<HWND, CWnd*> windows;
};

HandleMap& handle_map() {
    static HandleMap* map = new HandleMap;
    return *map;
}

// The CWnd whose CreateEx is running on this thread: it is attached on its window's first message.
thread_local CWnd* t_wnd_being_created = nullptr;

}  // namespace

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd(AFX_MODULE_STATE* pModuleState) : m_pModuleState(pModuleState) {}

CWnd::~CWnd() {
    if (m_hWnd) DestroyWindow();
    if (m_hWnd) Detach();  // another thread's window: it lives on, but not as this object
}

CWnd* PASCAL CWnd::FromHandlePermanent(HWND hWnd) {
    std::lock_guard lock(handle_map().mutex);
    auto it = handle_map().windows.find(hWnd);
    return it == handle_map().windows.end() ? nullptr : it->second;
}

BOOL CWnd::Attach(HWND hWndNew) {
    if (!hWndNew || m_hWnd) return FALSE;
    std::lock_guard lock(handle_map().mutex);
    if (!handle_map().windows.emplace(hWndNew, this).second) return FALSE;
    m_hWnd = hWndNew;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (hWnd) {
        std::lock_guard lock(handle_map().mutex);
        handle_map().windows.erase(hWnd);
    }
    m_hWnd = nullptr;
    return hWnd;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
    if (m_hWnd || !lpszClassName) return FALSE;
    CWnd* outer = t_wnd_being_created;  // a window may create another while it is being created
    t_wnd_being_created = this;
    HWND hWnd = ::CreateWindowExA(dwExStyle, lpszClassName, lpszWindowName, dwStyle, x, y, nWidth, nHeight,
                                  hWndParent, nIDorHMenu, AfxGetInstanceHandle(), lpParam);
    t_wnd_being_created = outer;
    if (!hWnd) return FALSE;
    if (!m_hWnd) {
        // A class of someone else's: MFC takes the window over from here on, and passes what it
        // does not handle to the class's own procedure.
        Attach(hWnd);
        m_pfnSuper = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message);
    if (!entry) return FALSE;
    LRESULT result = (this->*entry->pfn)(wParam, lParam);
    if (pResult) *pResult = result;
    return TRUE;
}

void CWnd::PostNcDestroy() {}

void CWnd::BeginModalState() { ::EnableWindow(m_hWnd, FALSE); }
void CWnd::EndModalState() { ::EnableWindow(m_hWnd, TRUE); }

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
    if (!wnd) {
        wnd = t_wnd_being_created;
        if (!wnd || wnd->m_hWnd || !wnd->Attach(hWnd)) return ::DefWindowProcA(hWnd, nMsg, wParam, lParam);
        t_wnd_being_created = nullptr;
    }
    AFX_MANAGE_STATE(wnd->m_pModuleState);
    LRESULT result = 0;
    try {
        result = wnd->WindowProc(nMsg, wParam, lParam);
    } catch (...) {
        // A window procedure is called from C; a handler's exception ends here.
        result = 0;
    }
    if (nMsg == WM_NCDESTROY) {
        wnd->Detach();
        wnd->m_pfnSuper = nullptr;
        wnd->PostNcDestroy();  // may delete wnd
    }
    return result;
}

LPCSTR AFXAPI AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
    thread_local char name[96];
    HINSTANCE instance = AfxGetInstanceHandle();
    std::snprintf(name, sizeof name, "Afx:%" PRIxPTR ":%x:%" PRIxPTR ":%" PRIxPTR ":%" PRIxPTR,
                  reinterpret_cast<uintptr_t>(instance), nClassStyle, reinterpret_cast<uintptr_t>(hCursor),
                  reinterpret_cast<uintptr_t>(hbrBackground), reinterpret_cast<uintptr_t>(hIcon));
    WNDCLASSA wc{};
    if (GetClassInfoA(instance, name, &wc)) return name;
    wc.style = nClassStyle;
    wc.lpfnWndProc = AfxWndProc;
    wc.hInstance = instance;
    wc.hCursor = hCursor;
    wc.hbrBackground = hbrBackground;
    wc.hIcon = hIcon;
    wc.lpszClassName = name;
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    return name;
}
