// The INI helpers: argument checks and growing reads over the system's profile functions, with
// the INI family's translation of Win32 codes.
#include <VNComponentLib.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr DWORD kFirstWorkBuffer = 1024;
constexpr int kReadAttempts = 5;  // 1024, 2048, 4096, 8192, 16384 bytes

tagVNINTRFCRESULT IniResult(DWORD code, bool bRead) {
    switch (code) {
        case ERROR_SUCCESS:
            return VNINTRFC_SUCCESS;
        case ERROR_ACCESS_DENIED:
            return VNINTRFC_ACCESS_DENIED;
        case ERROR_MORE_DATA:
            return bRead ? VNINTRFC_BUFFER_TOO_SMALL : VNINTRFC_FILE_FAILURE;
        case ERROR_INVALID_PARAMETER:
            return VNINTRFC_INVALID_PARAMETER;
        default:
            return VNINTRFC_FILE_FAILURE;
    }
}

DWORD WriteStep(LPCSTR lpszFilePath, LPCSTR lpszSection, LPCSTR lpszKey, LPCSTR lpszValue) {
    return WritePrivateProfileStringA(lpszSection, lpszKey, lpszValue, lpszFilePath) ? ERROR_SUCCESS : GetLastError();
}

// A value (lpszKey given) or the section's key list (lpszKey null). The system marks a cut value
// by filling the buffer to size - 1 and a cut list by size - 2; either means "read again, larger".
DWORD ReadStep(LPCSTR lpszFilePath, LPCSTR lpszSection, LPCSTR lpszKey, LPSTR lpszBuffer, DWORD dwBufferSize,
               DWORD* pdwRequiredSize) {
    const DWORD dwFullMark = lpszKey ? 1 : 2;
    DWORD dwWorkSize = kFirstWorkBuffer;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt, dwWorkSize *= 2) {
        std::unique_ptr<char[]> work(new (std::nothrow) char[dwWorkSize]);
        if (!work) return ERROR_NOT_ENOUGH_MEMORY;
        DWORD n = GetPrivateProfileStringA(lpszSection, lpszKey, "", work.get(), dwWorkSize, lpszFilePath);
        if (n == 0) return ERROR_BADDB;
        if (n == dwWorkSize - dwFullMark) continue;

        DWORD dwNeeded = n + 1;
        if (!lpszBuffer || dwBufferSize < dwNeeded) {
            if (!pdwRequiredSize) return ERROR_INVALID_PARAMETER;
            *pdwRequiredSize = dwNeeded;
            return lpszBuffer ? ERROR_MORE_DATA : ERROR_SUCCESS;
        }
        std::memcpy(lpszBuffer, work.get(), dwNeeded);
        return ERROR_SUCCESS;
    }
    return ERROR_BADDB;
}

}  // namespace

tagVNINTRFCRESULT WINAPI VNSetIniFileStringValueData(LPCSTR lpszFilePath, LPCSTR lpszSection, LPCSTR lpszKey,
                                                     LPCSTR lpszValue) {
    if (!lpszFilePath || !lpszSection || !lpszKey || !lpszValue) return VNINTRFC_INVALID_PARAMETER;
    return IniResult(WriteStep(lpszFilePath, lpszSection, lpszKey, lpszValue), false);
}

tagVNINTRFCRESULT WINAPI VNGetIniFileStringValueData(LPCSTR lpszFilePath, LPCSTR lpszSection, LPCSTR lpszKey,
                                                     LPSTR lpszBuffer, DWORD dwBufferSize, DWORD* pdwRequiredSize) {
    if (!lpszFilePath || !lpszSection || !lpszKey) return VNINTRFC_INVALID_PARAMETER;
    return IniResult(ReadStep(lpszFilePath, lpszSection, lpszKey, lpszBuffer, dwBufferSize, pdwRequiredSize), true);
}

tagVNINTRFCRESULT WINAPI VNGetIniFileKeyNames(LPCSTR lpszFilePath, LPCSTR lpszSection, LPSTR lpszBuffer,
                                              DWORD dwBufferSize, DWORD* pdwRequiredSize) {
    if (!lpszFilePath || !lpszSection) return VNINTRFC_INVALID_PARAMETER;
    return IniResult(ReadStep(lpszFilePath, lpszSection, nullptr, lpszBuffer, dwBufferSize, pdwRequiredSize), true);
}

tagVNINTRFCRESULT WINAPI VNDeleteIniFileKeyName(LPCSTR lpszFilePath, LPCSTR lpszSection, LPCSTR lpszKey) {
    if (!lpszFilePath || !lpszSection || !lpszKey) return VNINTRFC_INVALID_PARAMETER;
    return IniResult(WriteStep(lpszFilePath, lpszSection, lpszKey, nullptr), false);
}

tagVNINTRFCRESULT WINAPI VNDeleteIniFileSectionName(LPCSTR lpszFilePath, LPCSTR lpszSection) {
    if (!lpszFilePath || !lpszSection) return VNINTRFC_INVALID_PARAMETER;
    return IniResult(WriteStep(lpszFilePath, lpszSection, nullptr, nullptr), false);
}
