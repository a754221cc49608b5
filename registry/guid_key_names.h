// GUIDs as key names: the braced, upper-case form of StringFromCLSID, 38 characters.
#pragma once

#include <VNComponentLib.h>

namespace vnlib {

// The 38 characters and the terminator.
inline constexpr DWORD kGuidKeyNameSize = 39;

// Writes at most `capacity` bytes, always zero-terminated when capacity is not 0; 0 or
// VNINTRFC_BAD_CLSID.
tagVNINTRFCRESULT ClsidToKeyName(REFGUID guid, LPSTR buffer, DWORD capacity);
// 0 or VNINTRFC_BAD_CLSID_STRING; on failure the GUID is GUID_NULL.
tagVNINTRFCRESULT KeyNameToClsid(LPCSTR name, GUID* guid);

}  // namespace vnlib
