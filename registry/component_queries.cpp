// Listing a category's components, and a component's name, key path and properties.
#include "registry/component_paths.h"
#include "registry/registry_primitives.h"
#include "registry/result_families.h"
#include "registry/scoped_key.h"

using namespace vnlib;

tagVNINTRFCRESULT WINAPI VNEnumComponents(LPCSTR lpszCategory, GUID* pClsids, DWORD* pdwCount) {
    // An empty name would list the categories themselves as components.
    if (!pdwCount || !lpszCategory || !*lpszCategory) return VNINTRFC_INVALID_PARAMETER;
    KeyPath path;
    path.append(kDatabaseRoot).append("Category\\").append(lpszCategory);
    if (!path.fits()) return VNINTRFC_INVALID_PARAMETER;

    ScopedKey key;
    if (LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.receive()))
        return EnumerationResult(rc);
    DWORD subkeys = 0;
    if (LONG rc = RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr))
        return EnumerationResult(rc);

    // Without an array this is the size query, and the capacity passed in is not read.
    DWORD capacity = pClsids ? *pdwCount : 0;
    DWORD found = 0;
    for (DWORD index = 0; index < subkeys; ++index) {
        char name[1025];
        DWORD length = sizeof name;
        if (LONG rc = RegEnumKeyExA(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr))
            return EnumerationResult(rc);
        if (pClsids && found >= capacity) break;
        // A name that is no CLSID still takes its element, as GUID_NULL.
        if (pClsids) KeyNameToClsid(name, &pClsids[found]);
        ++found;
    }
    *pdwCount = found;
    return VNINTRFC_SUCCESS;
}

tagVNINTRFCRESULT WINAPI VNGetComponentFriendlyName(REFCLSID rclsid, LPSTR lpszBuffer, DWORD dwBufferSize,
                                                    DWORD* pdwRequiredSize) {
    if (!pdwRequiredSize) return VNINTRFC_INVALID_PARAMETER;
    ComponentKey component;
    if (tagVNINTRFCRESULT r = ComposeComponentKey(rclsid, component)) return r;
    return FriendlyNameResult(QueryStringValue(HKEY_LOCAL_MACHINE, component.path.c_str(), nullptr, lpszBuffer,
                                               dwBufferSize, pdwRequiredSize));
}

tagVNINTRFCRESULT WINAPI VNQueryRegistrySubKeyNameForComponent(REFCLSID rclsid, LPSTR lpszBuffer, DWORD dwBufferSize,
                                                               DWORD* pdwRequiredSize) {
    if (!pdwRequiredSize) return VNINTRFC_INVALID_PARAMETER;
    ComponentKey component;
    if (tagVNINTRFCRESULT r = ComposeComponentKey(rclsid, component)) return r;
    return DeliverKeyPath(component.path, lpszBuffer, dwBufferSize, pdwRequiredSize);
}

tagVNINTRFCRESULT WINAPI VNSaveComponentPropertyValue(REFCLSID rclsid, LPCSTR lpszPropertyName, tagVNVALUETYPE eType,
                                                      const BYTE* pData, DWORD dwDataSize) {
    ComponentKey component;
    if (tagVNINTRFCRESULT r = ComposeComponentKey(rclsid, component)) return r;
    return WriteResult(
        SetTypedValue(HKEY_LOCAL_MACHINE, component.path.c_str(), lpszPropertyName, eType, pData, dwDataSize));
}

tagVNINTRFCRESULT WINAPI VNRetrieveComponentPropertyValue(REFCLSID rclsid, LPCSTR lpszPropertyName,
                                                          tagVNVALUETYPE* peType, BYTE* pBuffer, DWORD dwBufferSize,
                                                          DWORD* pdwSize) {
    if (!pdwSize || (pBuffer && !peType)) return VNINTRFC_INVALID_PARAMETER;
    ComponentKey component;
    if (tagVNINTRFCRESULT r = ComposeComponentKey(rclsid, component)) return r;
    return TypedReadResult(QueryTypedValue(HKEY_LOCAL_MACHINE, component.path.c_str(), lpszPropertyName, peType,
                                           pBuffer, dwBufferSize, pdwSize));
}
