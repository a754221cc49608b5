// The DLL's entry points, its ATL module with the one-class object map, and the application object.
#include "server/InfogleanMgrApp.h"

#include <afxdisp.h>

#include "manager/InfogleanManager.h"

CComModule _Module;

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_InfogleanManager, CInfogleanManager)
END_OBJECT_MAP()

CInfogleanMgrApp theApp;

BOOL CInfogleanMgrApp::InitInstance() {
    _Module.Init(ObjectMap, m_hInstance, nullptr);
    return CWinApp::InitInstance();
}

int CInfogleanMgrApp::ExitInstance() {
    _Module.Term();
    return CWinApp::ExitInstance();
}

STDAPI DllCanUnloadNow() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return (AfxDllCanUnloadNow() == S_OK && _Module.GetLockCount() == 0) ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return _Module.GetClassObject(rclsid, riid, ppv);
}

STDAPI DllRegisterServer() {
    return _Module.RegisterServer(FALSE);
}

STDAPI DllUnregisterServer() {
    _Module.UnregisterServer(FALSE);
    return S_OK;
}
