// Module states and which one is current on each thread.
#include <afxdisp.h>

namespace {

// The executable's state: current wherever no module switched to its own.
AFX_MODULE_STATE& process_module_state() {
    static AFX_MODULE_STATE* state = new AFX_MODULE_STATE(FALSE, GetModuleHandleA(nullptr));
    return *state;
}

thread_local AFX_MODULE_STATE* t_module_state = nullptr;  // null: the executable's

}  // namespace

AFX_MODULE_STATE::AFX_MODULE_STATE(BOOL bDLL, HINSTANCE hInstance)
    : m_hCurrentInstanceHandle(hInstance), m_hCurrentResourceHandle(hInstance), m_bDLL(bDLL) {}

AFX_MODULE_STATE* AFXAPI AfxGetModuleState() { return t_module_state ? t_module_state : &process_module_state(); }

AFX_MODULE_STATE* AFXAPI AfxSetModuleState(AFX_MODULE_STATE* pNewState) {
    AFX_MODULE_STATE* previous = AfxGetModuleState();
    t_module_state = pNewState;
    return previous;
}

AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* pModuleState) noexcept
    : m_pPrevModuleState(t_module_state) {
    t_module_state = pModuleState;
}

AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() { t_module_state = m_pPrevModuleState; }

CWinApp* AFXAPI AfxGetApp() { return AfxGetModuleState()->m_pCurrentWinApp; }
HINSTANCE AFXAPI AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }
HINSTANCE AFXAPI AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentResourceHandle; }
LPCSTR AFXAPI AfxGetAppName() { return AfxGetModuleState()->m_lpszCurrentAppName; }

void AFXAPI AfxOleLockApp() { InterlockedIncrement(&AfxGetModuleState()->m_nObjectCount); }
void AFXAPI AfxOleUnlockApp() { InterlockedDecrement(&AfxGetModuleState()->m_nObjectCount); }
BOOL AFXAPI AfxOleCanExitApp() { return InterlockedCompareExchange(&AfxGetModuleState()->m_nObjectCount, 0, 0) == 0; }
HRESULT AFXAPI AfxDllCanUnloadNow() { return AfxOleCanExitApp() ? S_OK : S_FALSE; }
