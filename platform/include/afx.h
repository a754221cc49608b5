// The MFC core: CObject and module states.
//
// Each MFC module (the executable, each MFC DLL) has a module state of its own: its application
// object, its instance handle, its count of OLE objects. Each thread has a current module state;
// AFX_MANAGE_STATE(AfxGetStaticModuleState()) makes the calling module's state current for the
// rest of the scope and restores the previous one on every way out of it.
//
// A module gets its own state, and MFC's DLL start-up (a DllMain that runs the application
// object's InitInstance and ExitInstance), by linking the platform's `mfcmodule` object library.
#pragma once

#ifndef __cplusplus
#error MFC is C++ only
#endif

#include <windows.h>


#define AFXAPI
#ifndef PASCAL
#define PASCAL
#endif
// Functions that each module has its own copy of, even where another module defines the same one.
// A Windows module binds its own definitions anyway.
#ifdef _WIN32
#define AFX_MODULE_LOCAL
#else
#define AFX_MODULE_LOCAL __attribute__((visibility("hidden")))
#endif

class CObject {
public:
    virtual ~CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

protected:
    CObject() = default;
};

class CWinApp;

class AFX_MODULE_STATE {
public:
    AFX_MODULE_STATE(BOOL bDLL, HINSTANCE hInstance);
    AFX_MODULE_STATE(const AFX_MODULE_STATE&) = delete;
    AFX_MODULE_STATE& operator=(const AFX_MODULE_STATE&) = delete;

    CWinApp* m_pCurrentWinApp = nullptr;
    HINSTANCE m_hCurrentInstanceHandle = nullptr;
    HINSTANCE m_hCurrentResourceHandle = nullptr;
    LPCSTR m_lpszCurrentAppName = nullptr;
    BOOL m_bDLL = FALSE;
    LONG m_nObjectCount = 0;        // AfxOleLockApp/AfxOleUnlockApp
    BOOL m_bInitInstanceDone = FALSE;  // InitInstance succeeded and ExitInstance has not run yet
};

// The state of the module this call is compiled into: every module that links `mfcmodule` has
// its own, made on first use and kept until the module's static objects are destroyed.
AFX_MODULE_STATE* AFXAPI AfxGetStaticModuleState() AFX_MODULE_LOCAL;

// The calling thread's current module state; the executable's when nothing was switched.
AFX_MODULE_STATE* AFXAPI AfxGetModuleState();
// Makes pNewState current for the calling thread; returns the previous one.
AFX_MODULE_STATE* AFXAPI AfxSetModuleState(AFX_MODULE_STATE* pNewState);

class AFX_MAINTAIN_STATE2 {
public:
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* pModuleState) noexcept;
    ~AFX_MAINTAIN_STATE2();
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

private:
    AFX_MODULE_STATE* m_pPrevModuleState;
};
#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 _ctlState(p);

CWinApp* AFXAPI AfxGetApp();
HINSTANCE AFXAPI AfxGetInstanceHandle();
HINSTANCE AFXAPI AfxGetResourceHandle();
LPCSTR AFXAPI AfxGetAppName();

// MFC's DLL start-up and shutdown for the module whose state is given; the DllMain of
// `mfcmodule` calls it. Attach runs InitInstance (FALSE: ExitInstance, and the load fails);
// detach runs ExitInstance if InitInstance had succeeded.
BOOL AFXAPI AfxModuleDllMain(AFX_MODULE_STATE* pModuleState, HINSTANCE hInstance, DWORD dwReason);
