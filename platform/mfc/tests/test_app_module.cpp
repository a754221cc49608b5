// An MFC DLL for the tests: it notes its start-up and shutdown, and makes a window on request.
#include <afxdisp.h>
#include <afxwin.h>

#include "journal.h"

namespace {

const char* yes_no(bool b) { return b ? "yes" : "no"; }
bool own_state_current() { return AfxGetModuleState() == AfxGetStaticModuleState(); }

class CTestApp : public CWinApp {
public:
    CTestApp() { note(std::string("construct app; the module state has it: ") + yes_no(AfxGetStaticModuleState()->m_pCurrentWinApp == this)); }
    ~CTestApp() override { note("destroy app"); }

    BOOL InitInstance() override {
        note(std::string("InitInstance; own state: ") + yes_no(own_state_current()) +
             ", instance: " + yes_no(m_hInstance && AfxGetInstanceHandle() == m_hInstance));
#ifdef REFUSE_TO_START
        return FALSE;
#else
        return CWinApp::InitInstance();
#endif
    }
    int ExitInstance() override {
        note(std::string("ExitInstance; own state: ") + yes_no(own_state_current()));
        return CWinApp::ExitInstance();
    }
};

// The static objects, in the order they are constructed.
CTestApp theApp;
struct LaterStatic {
    LaterStatic() { note("construct later static"); }
    ~LaterStatic() { note("destroy later static"); }
} g_later;

// Answers WM_USER with 1 when its module's state is current while it runs, 2 otherwise.
class CModuleWnd : public CWnd {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_USER) return own_state_current() ? 1 : 2;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

}  // namespace

EXTERN_C AFX_MODULE_STATE* TestModuleState() { return AfxGetStaticModuleState(); }
EXTERN_C CWinApp* TestModuleApp() { return &theApp; }

EXTERN_C CWnd* TestModuleCreateWindow() {
    auto* wnd = new CModuleWnd;
    if (!wnd->CreateEx(0, AfxRegisterWndClass(0), nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr)) {
        delete wnd;
        return nullptr;
    }
    return wnd;
}

EXTERN_C void TestModuleDeleteWindow(CWnd* wnd) { delete wnd; }
