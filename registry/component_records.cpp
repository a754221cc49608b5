// Registering and unregistering a component: its record, its category entry and the count of
// shared registrations.
#include <shlwapi.h>

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "registry/component_paths.h"
#include "registry/registry_primitives.h"
#include "registry/result_families.h"

using namespace vnlib;

namespace {

constexpr char kFileValue[] = "File";
constexpr char kRefCountValue[] = "RefCount";

// The count of shared registrations: any value that reads as exactly 4 bytes, whatever its type.
// One that is missing or of another size is absent.
bool ReadRefCount(const KeyPath& component, DWORD& count) {
    count = 0;
    tagVNVALUETYPE type = VNVALUETYPE_UNKNOWN;
    DWORD size = 0;
    LONG rc = QueryTypedValue(HKEY_LOCAL_MACHINE, component.c_str(), kRefCountValue, &type,
                              reinterpret_cast<BYTE*>(&count), sizeof count, &size);
    if (rc != ERROR_SUCCESS || size != sizeof count) {
        count = 0;
        return false;
    }
    return true;
}

// The module's full path, however long; empty when the handle names no loaded module.
std::string FullModulePath(HINSTANCE module) {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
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

    // A handle that names no loaded module, or a path too long to record whole, records nothing.
    // Shared, only the file name is recorded, so only the file name has to fit.
    std::string module_path;
    try {
        module_path = FullModulePath(hInstance);
    } catch (const std::bad_alloc&) {
        return VNINTRFC_REGISTRY_FAILURE;
    }
    if (module_path.empty()) return VNINTRFC_INVALID_PARAMETER;
    const char* recorded = bShared ? PathFindFileNameA(module_path.c_str()) : module_path.c_str();
    if (std::strlen(recorded) >= MAX_PATH) return VNINTRFC_INVALID_PARAMETER;
    char file[MAX_PATH];
    lstrcpynA(file, recorded, MAX_PATH);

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
