// Registering and unregistering a component: its record, its category entry and the count of
// shared registrations.
#include <shlwapi.h>

#include <optional>

#include "registry/component_paths.h"
#include "registry/registry_primitives.h"
#include "registry/result_families.h"

using namespace vnlib;

namespace {

constexpr char kFileValue[] = "File";
constexpr char kRefCountValue[] = "RefCount";

// The count of shared registrations; a count that is missing or not a 4-byte number is absent.
bool ReadRefCount(const KeyPath& component, DWORD& count) {
    count = 0;
    tagVNVALUETYPE type = VNVALUETYPE_UNKNOWN;
    DWORD size = 0;
    LONG rc = QueryTypedValue(HKEY_LOCAL_MACHINE, component.c_str(), kRefCountValue, &type,
                              reinterpret_cast<BYTE*>(&count), sizeof count, &size);
    if (rc != ERROR_SUCCESS || type != VNVALUETYPE_DWORD || size != sizeof count) {
        count = 0;
        return false;
    }
    return true;
}

LONG WriteRefCount(const KeyPath& component, DWORD count) {
    return SetTypedValue(HKEY_LOCAL_MACHINE, component.c_str(), kRefCountValue, VNVALUETYPE_DWORD,
                         reinterpret_cast<const BYTE*>(&count), sizeof count);
}

// Root + "Category\" + category, and below it the component's entry.
struct CategoryPaths {
    KeyPath categories;
    KeyPath category;
    KeyPath entry;

    CategoryPaths(LPCSTR name, const char* clsid) {
        categories.append(kDatabaseRoot).append("Category");
        category.append(categories).append("\\").append(name);
        entry.append(category).append("\\").append(clsid);
    }
};

}  // namespace

tagVNINTRFCRESULT WINAPI VNRegisterServerEx(HINSTANCE hInstance, REFCLSID rclsid, LPCSTR lpszFriendlyName,
                                            LPCSTR lpszCategory, LPCSTR, LPCSTR, BOOL bShared) {
    if (!hInstance || (lpszCategory && !*lpszCategory)) return VNINTRFC_INVALID_PARAMETER;

    // A handle that names no loaded module, or a path too long to keep whole, records nothing.
    char module_path[MAX_PATH];
    DWORD length = GetModuleFileNameA(hInstance, module_path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return VNINTRFC_INVALID_PARAMETER;
    char file[MAX_PATH];
    lstrcpynA(file, bShared ? PathFindFileNameA(module_path) : module_path, MAX_PATH);

    ComponentKey component;
    if (tagVNINTRFCRESULT r = ComposeComponentKey(rclsid, component)) return r;
    std::optional<CategoryPaths> category;
    if (lpszCategory && !category.emplace(lpszCategory, component.clsid).entry.fits())
        return VNINTRFC_INVALID_PARAMETER;

    const char* key = component.path.c_str();
    if (LONG rc = SetStringValue(HKEY_LOCAL_MACHINE, key, nullptr, lpszFriendlyName)) return WriteResult(rc);
    if (LONG rc = SetStringValue(HKEY_LOCAL_MACHINE, key, kFileValue, file)) return WriteResult(rc);
    if (category) {
        if (LONG rc = SetStringValue(HKEY_LOCAL_MACHINE, category->entry.c_str(), nullptr, lpszFriendlyName))
            return WriteResult(rc);
    }
    if (!bShared) return VNINTRFC_SUCCESS;

    DWORD count = 0;
    ReadRefCount(component.path, count);
    return WriteResult(WriteRefCount(component.path, count + 1));
}

tagVNINTRFCRESULT WINAPI VNRegisterServer(HINSTANCE hInstance, REFCLSID rclsid, LPCSTR lpszFriendlyName,
                                          LPCSTR lpszCategory, LPCSTR lpszReserved1, LPCSTR lpszReserved2) {
    return VNRegisterServerEx(hInstance, rclsid, lpszFriendlyName, lpszCategory, lpszReserved1, lpszReserved2,
                              FALSE);
}

tagVNINTRFCRESULT WINAPI VNUnregisterServer(REFCLSID rclsid, LPCSTR lpszCategory, LPCSTR, LPCSTR) {
    if (lpszCategory && !*lpszCategory) return VNINTRFC_INVALID_PARAMETER;
    ComponentKey component;
    if (tagVNINTRFCRESULT r = ComposeComponentKey(rclsid, component)) return r;
    std::optional<CategoryPaths> category;
    if (lpszCategory && !category.emplace(lpszCategory, component.clsid).entry.fits())
        return VNINTRFC_INVALID_PARAMETER;

    DWORD count = 0;
    if (ReadRefCount(component.path, count) && --count != 0) return WriteResult(WriteRefCount(component.path, count));

    if (category) {
        if (LONG rc = DeleteKeyTree(HKEY_LOCAL_MACHINE, category->entry.c_str())) return WriteResult(rc);
        SHDeleteEmptyKeyA(HKEY_LOCAL_MACHINE, category->category.c_str());
        SHDeleteEmptyKeyA(HKEY_LOCAL_MACHINE, category->categories.c_str());
    }

    // A record that is already gone is no error; only a refusal is.
    LONG rc = DeleteKeyTree(HKEY_LOCAL_MACHINE, component.path.c_str());
    if (rc == ERROR_ACCESS_DENIED) return VNINTRFC_ACCESS_DENIED;
    if (rc != ERROR_SUCCESS) return VNINTRFC_SUCCESS;

    SHDeleteEmptyKeyA(HKEY_LOCAL_MACHINE, kDatabaseRootKey);
    SHDeleteEmptyKeyA(HKEY_LOCAL_MACHINE, kMakerKey);
    return VNINTRFC_SUCCESS;
}
