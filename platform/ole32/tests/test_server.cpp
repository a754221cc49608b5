// A small ATL in-process server. Built twice: with a good registration script, and (as the
// broken server) with a malformed one whose registration must fail and write nothing.
#include <atlbase.h>
extern CComModule _Module;
#include <atlcom.h>

#include "test_server.h"

CComModule _Module;

namespace {

class CTestServer : public ITestServer,
                    public CComObjectRootEx<CComSingleThreadModel>,
                    public CComCoClass<CTestServer, &SERVER_CLSID> {
public:
    DECLARE_REGISTRY_RESOURCEID(102)
    BEGIN_COM_MAP(CTestServer)
    COM_INTERFACE_ENTRY(ITestServer)
    END_COM_MAP()

    STDMETHODIMP GetModulePath(LPSTR pszPath, DWORD cchPath) override {
        return GetModuleFileNameA(_Module.GetModuleInstance(), pszPath, cchPath) ? S_OK : E_FAIL;
    }
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(SERVER_CLSID, CTestServer)
END_OBJECT_MAP()

}  // namespace

EXTERN_C BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) _Module.Init(ObjectMap, hInstance);
    if (reason == DLL_PROCESS_DETACH) _Module.Term();
    return TRUE;
}

STDAPI DllCanUnloadNow() { return _Module.GetLockCount() == 0 ? S_OK : S_FALSE; }
STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) { return _Module.GetClassObject(rclsid, riid, ppv); }
STDAPI DllRegisterServer() { return _Module.RegisterServer(FALSE); }
STDAPI DllUnregisterServer() { return _Module.UnregisterServer(FALSE); }
