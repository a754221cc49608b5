// CComModule: the object map's class objects and registration.
#include <atlbase.h>
#include <statreg.h>

#include <string>

namespace {

// Keeps a module's object map, a table ended by an entry with a null pclsid, and serves class
// objects and registration from it. Init comes first, since it stores the map and creates the lock
// that GetClassObject takes; Term releases the cached class objects and deletes that lock.
// GetClassObject fills an entry's pCF on the first request and reuses it afterwards. Registration
// calls the entries' pfnUpdateRegistry, while UpdateRegistryFromResource hands a script resource
// to CRegObject.
_ATL_OBJMAP_ENTRY* find_entry(_ATL_OBJMAP_ENTRY* map, REFCLSID clsid) {
    for (_ATL_OBJMAP_ENTRY* e = map; e && e->pclsid; ++e)
        if (*e->pclsid == clsid) return e;
    return nullptr;
}

}  // namespace

HRESULT CComModule::Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid) {
    if (plibid) return E_NOTIMPL;
    m_pObjMap = p;
    m_hInst = m_hInstResource = h;
    m_nLockCnt = 0;
    InitializeCriticalSection(&m_csObjMap);
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e)
        if (e->pfnObjectMain) e->pfnObjectMain(true);
    return S_OK;
}

void CComModule::Term() {
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
        // Gives back the reference kept since the class object was created; clearing the pointer
        // stops a later pass from releasing it again.
        if (e->pCF) e->pCF->Release();
        e->pCF = nullptr;
        if (e->pfnObjectMain) e->pfnObjectMain(false);
    }
    DeleteCriticalSection(&m_csObjMap);
    m_pObjMap = nullptr;
}

HRESULT CComModule::GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    _ATL_OBJMAP_ENTRY* e = find_entry(m_pObjMap, rclsid);
    if (!e) return CLASS_E_CLASSNOTAVAILABLE;
    // Any thread may ask: the entry's pointer is published once, complete, under the map's lock.
    IUnknown* cf = __atomic_load_n(&e->pCF, __ATOMIC_ACQUIRE);
    if (!cf) {
        HRESULT hr = S_OK;
        EnterCriticalSection(&m_csObjMap);
        // Looked at again under the lock: another thread may have created the object since the
        // unlocked load, and a second one would overwrite the first and leak it.
        cf = e->pCF;
        if (!cf) {
            hr = e->pfnGetClassObject(reinterpret_cast<void*>(e->pfnCreateInstance), IID_IUnknown,
                                      reinterpret_cast<void**>(&cf));
            // A failed creation leaves pCF null, so the next request tries again.
            if (SUCCEEDED(hr)) __atomic_store_n(&e->pCF, cf, __ATOMIC_RELEASE);
        }
        LeaveCriticalSection(&m_csObjMap);
        if (FAILED(hr)) return hr;
    }
    return cf->QueryInterface(riid, ppv);
}

HRESULT CComModule::RegisterServer(BOOL bRegTypeLib, const CLSID* pCLSID) {
    if (bRegTypeLib) return E_NOTIMPL;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
        if (pCLSID && *pCLSID != *e->pclsid) continue;
        HRESULT hr = e->pfnUpdateRegistry(TRUE);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Unregistration goes on past a class that fails, and reports success, as ATL does: whatever
// could be removed is gone.
HRESULT CComModule::UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID) {
    if (bUnRegTypeLib) return E_NOTIMPL;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
        if (pCLSID && *pCLSID != *e->pclsid) continue;
        e->pfnUpdateRegistry(FALSE);
    }
    return S_OK;
}

HRESULT CComModule::UpdateRegistryFromResource(UINT nResID, BOOL bRegister, _ATL_REGMAP_ENTRY* pMapEntries) {
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(m_hInstResource, path, MAX_PATH + 1);
    // The buffer holds MAX_PATH characters and a terminator, so a larger count means the path was
    // cut short.
    if (n == 0 || n > MAX_PATH) return HRESULT_FROM_WIN32(n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    // The module's path as a UTF-16 string for the registrar, and as it goes into the script's
    // single-quoted strings: each quote doubled.
    std::basic_string<WCHAR> file, quoted;
    int len = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    file.resize(static_cast<size_t>(len));
    MultiByteToWideChar(CP_ACP, 0, path, -1, file.data(), len);
    file.pop_back();
    for (WCHAR c : file) {
        quoted += c;
        if (c == WCHAR('\'')) quoted += c;
    }
    CRegObject registrar;
    registrar.AddReplacement(OLESTR("Module"), quoted.c_str());
    // These come after Module, and the last match wins in expand_replacements, so a map entry
    // named Module overrides the path.
    for (_ATL_REGMAP_ENTRY* e = pMapEntries; e && e->szKey; ++e) registrar.AddReplacement(e->szKey, e->szData);
    return bRegister ? registrar.ResourceRegister(file.c_str(), nResID, OLESTR("REGISTRY"))
                     : registrar.ResourceUnregister(file.c_str(), nResID, OLESTR("REGISTRY"));
}
