// Creating a component from its record without COM's class registration, and unloading the
// modules loaded that way once they allow it.
#include <objbase.h>
#include <shlwapi.h>

#include <list>
#include <new>

#include "registry/component_paths.h"
#include "registry/registry_primitives.h"
#include "registry/result_families.h"

using namespace vnlib;

namespace {

// One entry per successful creation, each holding the load reference that creation took. The
// list is not locked: callers keep creation and unloading apart. At unload the entries are
// dropped without freeing their modules.
std::list<HMODULE> g_loadedLibraries;

// A bare file name is looked for in the folder of the running executable, and only there. False
// when that folder cannot be had or the joined path would not fit: a bare name left as it is would
// be searched for in the system's folders and the current one, and a cut path names another file.
bool ResolveBareName(char (&path)[MAX_PATH]) {
    if (!PathIsFileSpecA(path)) return true;
    char folder[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    PathRemoveFileSpecA(folder);
    char joined[MAX_PATH];
    if (!PathCombineA(joined, folder, path)) return false;
    lstrcpynA(path, joined, MAX_PATH);
    return true;
}

}  // namespace

tagVNINTRFCRESULT WINAPI VNCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD, REFIID riid, void** ppv) {
    if (!ppv) return VNINTRFC_INVALID_PARAMETER;
    *ppv = nullptr;
    ComponentKey component;
    if (tagVNINTRFCRESULT r = ComposeComponentKey(rclsid, component)) return r;

    char path[MAX_PATH];
    DWORD required = 0;
    if (LONG rc = QueryStringValue(HKEY_LOCAL_MACHINE, component.path.c_str(), "File", path, MAX_PATH, &required))
        return ComponentLoadingResult(rc);
    if (!ResolveBareName(path)) return VNINTRFC_NOT_FOUND;

    HMODULE module = LoadLibraryA(path);
    if (!module) return VNINTRFC_LOADLIBRARY_FAILED;
    // Through void (*)(), the type that converts to any function type without a warning.
    auto get_class_object = reinterpret_cast<LPFNGETCLASSOBJECT>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
    if (!get_class_object) {
        FreeLibrary(module);
        return VNINTRFC_NO_CLASS_OBJECT_ENTRY;
    }
    IClassFactory* factory = nullptr;
    if (FAILED(get_class_object(rclsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) || !factory) {
        FreeLibrary(module);
        return VNINTRFC_GET_CLASS_OBJECT_FAILED;
    }
    HRESULT hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    if (FAILED(hr)) {
        FreeLibrary(module);
        return VNINTRFC_CREATE_INSTANCE_FAILED;
    }

    try {
        g_loadedLibraries.push_back(module);
    } catch (const std::bad_alloc&) {
        // Without its entry the load reference could never be given back: undo the creation.
        if (*ppv) static_cast<IUnknown*>(*ppv)->Release();
        *ppv = nullptr;
        FreeLibrary(module);
        return VNINTRFC_CREATE_INSTANCE_FAILED;
    }
    return VNINTRFC_SUCCESS;
}

void WINAPI VNFreeUnusedLibraries(void) {
    for (auto it = g_loadedLibraries.begin(); it != g_loadedLibraries.end();) {
        auto can_unload = reinterpret_cast<LPFNCANUNLOADNOW>(
            reinterpret_cast<void (*)()>(GetProcAddress(*it, "DllCanUnloadNow")));
        if (can_unload && can_unload() == S_OK && FreeLibrary(*it))
            it = g_loadedLibraries.erase(it);
        else
            ++it;
    }
}
