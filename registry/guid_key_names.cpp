#include "registry/guid_key_names.h"

#include <objbase.h>

namespace vnlib {

tagVNINTRFCRESULT ClsidToKeyName(REFGUID guid, LPSTR buffer, DWORD capacity) {
    LPOLESTR wide = nullptr;
    if (FAILED(StringFromCLSID(guid, &wide)) || !wide) return VNINTRFC_BAD_CLSID;
    // Every character of the braced form is ASCII, so narrowing is one for one.
    DWORD i = 0;
    if (capacity > 0) {
        for (; i + 1 < capacity && wide[i]; ++i) buffer[i] = static_cast<char>(wide[i]);
        buffer[i] = '\0';
    }
    CoTaskMemFree(wide);
    return VNINTRFC_SUCCESS;
}

tagVNINTRFCRESULT KeyNameToClsid(LPCSTR name, GUID* guid) {
    *guid = GUID_NULL;
    WCHAR wide[1024];
    if (!name || !MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 1024)) return VNINTRFC_BAD_CLSID_STRING;
    if (FAILED(CLSIDFromString(wide, guid))) {
        *guid = GUID_NULL;
        return VNINTRFC_BAD_CLSID_STRING;
    }
    return VNINTRFC_SUCCESS;
}

}  // namespace vnlib
