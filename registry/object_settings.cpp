// An object's settings for one client, machine-wide or for the current user, and its defaults.
#include "registry/component_paths.h"
#include "registry/object_paths.h"
#include "registry/registry_primitives.h"
#include "registry/result_families.h"

using namespace vnlib;

// The defaults flag is passed as false, so this call writes a client's own settings and not the
// defaults. The data and its size go on unchecked: two bytes saved as a DWORD stay two bytes.
tagVNINTRFCRESULT WINAPI VNSaveObjectPropertyValue(REFCLSID rclsid, REFGUID rObjectID, REFVNCLIENTID rClient,
                                                   BOOL bPerUser, LPCSTR lpszPropertyName, tagVNVALUETYPE eType,
                                                   const BYTE* pData, DWORD dwDataSize) {
    KeyPath path;
    // A path that cannot be composed ends the call here, before a key is created. The test relies
    // on success being zero.
    if (tagVNINTRFCRESULT r = ComposeObjectSettingsKey(rclsid, rObjectID, rClient, false, path)) return r;
    // The path does not depend on bPerUser; the root alone separates a user's settings from the
    // machine's.
    HKEY root = bPerUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    return WriteResult(SetTypedValue(root, path.c_str(), lpszPropertyName, eType, pData, dwDataSize));
}

tagVNINTRFCRESULT WINAPI VNRetrieveObjectPropertyValue(REFCLSID rclsid, REFGUID rObjectID, REFVNCLIENTID rClient,
                                                       BOOL bPerUser, BOOL bDefaults, LPCSTR lpszPropertyName,
                                                       tagVNVALUETYPE* peType, BYTE* pBuffer, DWORD dwBufferSize,
                                                       DWORD* pdwSize) {
    // QueryTypedValue writes the type after a successful read into a buffer, so a buffer needs a
    // place for the type. A size query, with a null buffer, may leave peType null.
    if (!pdwSize || (pBuffer && !peType)) return VNINTRFC_INVALID_PARAMETER;
    KeyPath path;
    if (tagVNINTRFCRESULT r = ComposeObjectSettingsKey(rclsid, rObjectID, rClient, bDefaults, path)) return r;
    // The defaults are machine-wide only; nothing falls back from one set to another.
    HKEY root = bPerUser && !bDefaults ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    // With 4 bytes stored and room for 3, the result is VNINTRFC_REGISTRY_FAILURE and *pdwSize is
    // 4, enough to retry with.
    return TypedReadResult(
        QueryTypedValue(root, path.c_str(), lpszPropertyName, peType, pBuffer, dwBufferSize, pdwSize));
}

// Takes no per-user flag, because the same subkey name serves under both roots.
tagVNINTRFCRESULT WINAPI VNQueryRegistrySubKeyNameForObjectSettings(REFCLSID rclsid, REFGUID rObjectID,
                                                                    REFVNCLIENTID rClient, BOOL bDefaults,
                                                                    LPSTR lpszBuffer, DWORD dwBufferSize,
                                                                    DWORD* pdwRequiredSize) {
    if (!pdwRequiredSize) return VNINTRFC_INVALID_PARAMETER;
    KeyPath path;
    if (tagVNINTRFCRESULT r = ComposeObjectSettingsKey(rclsid, rObjectID, rClient, bDefaults, path)) return r;
    return DeliverKeyPath(path, lpszBuffer, dwBufferSize, pdwRequiredSize);
}
