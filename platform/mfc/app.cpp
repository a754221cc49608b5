// The application object and MFC's DLL start-up and shutdown around it.
#include <afxwin.h>

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(AFX_MODULE_STATE* pModuleState, LPCSTR lpszAppName) : m_pModuleState(pModuleState) {
    if (lpszAppName) {
        m_strAppName = lpszAppName;
        m_pszAppName = m_strAppName.c_str();
    }
    m_pModuleState->m_pCurrentWinApp = this;
}

CWinApp::~CWinApp() {
    if (m_pModuleState->m_pCurrentWinApp == this) m_pModuleState->m_pCurrentWinApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

namespace {

// A module's application name, when its object was not given one: the file name without extension.
std::string module_title(HINSTANCE hInstance) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(hInstance, path, sizeof path);
    std::string name(path, n < sizeof path ? n : 0);
    name = name.substr(name.find_last_of("/\\") + 1);
    return name.substr(0, name.find('.'));
}

}  // namespace

BOOL AFXAPI AfxModuleDllMain(AFX_MODULE_STATE* pModuleState, HINSTANCE hInstance, DWORD dwReason) {
    AFX_MANAGE_STATE(pModuleState);
    CWinApp* app = pModuleState->m_pCurrentWinApp;
    try {
        if (dwReason == DLL_PROCESS_ATTACH) {
            pModuleState->m_bDLL = TRUE;
            pModuleState->m_hCurrentInstanceHandle = hInstance;
            pModuleState->m_hCurrentResourceHandle = hInstance;
            if (!app) return TRUE;
            app->m_hInstance = hInstance;
            if (!app->m_pszAppName) {
                app->m_strAppName = module_title(hInstance);
                app->m_pszAppName = app->m_strAppName.c_str();
            }
            pModuleState->m_lpszCurrentAppName = app->m_pszAppName;
            if (!app->InitInstance()) {
                app->ExitInstance();
                return FALSE;
            }
            pModuleState->m_bInitInstanceDone = TRUE;
        } else if (dwReason == DLL_PROCESS_DETACH && app && pModuleState->m_bInitInstanceDone) {
            pModuleState->m_bInitInstanceDone = FALSE;
            app->ExitInstance();
        }
    } catch (...) {
        // Nothing may leave DllMain; an application that throws on start-up has failed to start.
        return dwReason != DLL_PROCESS_ATTACH;
    }
    return TRUE;
}
