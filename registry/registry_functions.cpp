// The exported registry helpers: each is its primitive, with the code translated by its family.
#include "registry/guid_key_names.h"
#include "registry/registry_primitives.h"
#include "registry/result_families.h"

using namespace vnlib;

// A size query for "abc" stored with its terminator reports 5: four stored bytes and one more. A
// read that succeeds leaves *pdwRequiredSize as it was.
tagVNINTRFCRESULT WINAPI VNGetRegistryStringValueData(HKEY hRootKey, LPCSTR lpszSubKey, LPCSTR lpszValueName,
                                                      LPSTR lpszBuffer, DWORD dwBufferSize, DWORD* pdwRequiredSize) {
    // QueryStringValue stores through this pointer without testing it.
    if (!pdwRequiredSize) return VNINTRFC_INVALID_PARAMETER;
    return StringReadResult(
        QueryStringValue(hRootKey, lpszSubKey, lpszValueName, lpszBuffer, dwBufferSize, pdwRequiredSize));
}

// A null lpszValue comes back as VNINTRFC_REGISTRY_FAILURE, since WriteResult has no separate
// answer for ERROR_INVALID_PARAMETER.
tagVNINTRFCRESULT WINAPI VNSetRegistryStringValueData(HKEY hRootKey, LPCSTR lpszSubKey, LPCSTR lpszValueName,
                                                      LPCSTR lpszValue) {
    return WriteResult(SetStringValue(hRootKey, lpszSubKey, lpszValueName, lpszValue));
}

// A key that exists already is opened and counts as success.
tagVNINTRFCRESULT WINAPI VNAddRegistryKey(HKEY hRootKey, LPCSTR lpszSubKey) {
    return WriteResult(CreateKey(hRootKey, lpszSubKey));
}

// A missing key or value is a registry failure, not a success.
tagVNINTRFCRESULT WINAPI VNDeleteRegistryValueName(HKEY hRootKey, LPCSTR lpszSubKey, LPCSTR lpszValueName) {
    return WriteResult(DeleteValue(hRootKey, lpszSubKey, lpszValueName));
}

tagVNINTRFCRESULT WINAPI VNDeleteRegistryKey(HKEY hRootKey, LPCSTR lpszSubKey) {
    return WriteResult(DeleteKeyTree(hRootKey, lpszSubKey));
}

tagVNINTRFCRESULT WINAPI VNCopyRegistryKey(HKEY hSourceRootKey, HKEY hDestRootKey, LPCSTR lpszSourceSubKey,
                                           LPCSTR lpszDestSubKey) {
    // A tree copied into itself would meet its own copy while it walks, and never end.
    if (IsAtOrBelow(hDestRootKey, lpszDestSubKey, hSourceRootKey, lpszSourceSubKey)) return VNINTRFC_INVALID_PARAMETER;
    // An existing destination is merged into, so values and subkeys that the source lacks stay
    // there.
    return WriteResult(CopyKeyTree(hSourceRootKey, hDestRootKey, lpszSourceSubKey, lpszDestSubKey));
}

tagVNINTRFCRESULT WINAPI VNConvertCLSIDToString(REFCLSID rclsid, LPSTR lpszBuffer, DWORD dwBufferSize) {
    // A null buffer is accepted with size zero only; with a nonzero size there would be nowhere to
    // write.
    if (!lpszBuffer && dwBufferSize) return VNINTRFC_INVALID_PARAMETER;
    return ClsidToKeyName(rclsid, lpszBuffer, dwBufferSize);
}
