// MFC's command targets, message maps, windows and the application object.
//
// A CWnd knows the module it was constructed in (its constructor is compiled into that module),
// and its messages are routed to WindowProc with that module's state current, whatever state the
// thread had when the message was sent or dispatched.
#pragma once

#include "afx.h"

#include <string>

class CCmdTarget;
class CWnd;

// A message-map handler: LRESULT OnSomething(WPARAM, LPARAM), a member of a window class.
typedef LRESULT (CWnd::*AFX_PMSGW)(WPARAM, LPARAM);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;          // the message, or 0xC000 for a registered one
    const UINT* pnMessage;  // a registered message: where its number is kept
    AFX_PMSGW pfn;          // null ends the map
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (PASCAL* pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                            \
protected:                                               \
    static const AFX_MSGMAP* PASCAL GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;    \
                                                         \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                             \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }      \
    const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap() {                               \
        typedef theClass ThisClass;                                                        \
        typedef baseClass TheBaseClass;                                                    \
        static_assert(sizeof(ThisClass) > 0 && sizeof(TheBaseClass) > 0);                  \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define ON_MESSAGE(message, memberFxn) \
    {message, nullptr, static_cast<AFX_PMSGW>(static_cast<LRESULT (ThisClass::*)(WPARAM, LPARAM)>(&ThisClass::memberFxn))},
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                 \
    {0xC000, &(nMessageVariable),                                                          \
     static_cast<AFX_PMSGW>(static_cast<LRESULT (ThisClass::*)(WPARAM, LPARAM)>(&ThisClass::memberFxn))},
#define END_MESSAGE_MAP()                                                                  \
    {0, nullptr, nullptr}                                                                  \
    }                                                                                      \
    ;                                                                                      \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                    \
    }

class CCmdTarget : public CObject {
public:
    CCmdTarget() = default;

protected:
    static const AFX_MSGMAP* PASCAL GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The handler the message map chain has for a message, or null.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;
};

// The window procedure of every MFC window: it finds the CWnd of the handle and calls its
// WindowProc with the CWnd's module state current.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);

class CWnd : public CCmdTarget {
    DECLARE_MESSAGE_MAP()

public:
    AFX_MODULE_LOCAL CWnd() : CWnd(AfxGetStaticModuleState()) {}
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    virtual BOOL CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                          int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
    virtual BOOL DestroyWindow();
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The CWnd attached to a handle, or null; there are no temporary CWnd objects.
    static CWnd* PASCAL FromHandlePermanent(HWND hWnd);
    BOOL Attach(HWND hWndNew);
    HWND Detach();

    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
        return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
    }
    BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::PostMessageA(m_hWnd, message, wParam, lParam);
    }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }

    // A window that a modal state covers is disabled until the state ends.
    virtual void BeginModalState();
    virtual void EndModalState();

protected:
    explicit CWnd(AFX_MODULE_STATE* pModuleState);

    // The message map first, then DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Messages no handler took: the procedure the window had before MFC, or DefWindowProcA.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // After the window's last message; the CWnd is already detached. A CWnd that lives on the
    // heap and owns itself may delete itself here.
    virtual void PostNcDestroy();

    WNDPROC m_pfnSuper = nullptr;

private:
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    AFX_MODULE_STATE* m_pModuleState;
};

class CWinApp : public CCmdTarget {
    DECLARE_MESSAGE_MAP()

public:
    // The application object of the module it is constructed in.
    AFX_MODULE_LOCAL explicit CWinApp(LPCSTR lpszAppName = nullptr) : CWinApp(AfxGetStaticModuleState(), lpszAppName) {}
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    HINSTANCE m_hInstance = nullptr;
    LPCSTR m_pszAppName = nullptr;

protected:
    CWinApp(AFX_MODULE_STATE* pModuleState, LPCSTR lpszAppName);

private:
    friend BOOL AFXAPI AfxModuleDllMain(AFX_MODULE_STATE*, HINSTANCE, DWORD);
    AFX_MODULE_STATE* m_pModuleState;
    std::string m_strAppName;
};

// A window class for CWnd::CreateEx, registered for the current module's instance on first use.
// The name lives until the calling thread's next call. Null when the class cannot be registered.
LPCSTR AFXAPI AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                                  HICON hIcon = nullptr);
