#include "registry/timing.h"

#include <VNComponentLib.h>

#include <cstdint>

namespace vnlib {

DWORD TimingMicroseconds(LONGLONG llStart, LONGLONG llStop, LONGLONG llFrequency) {
    // Unsigned arithmetic wraps where signed arithmetic would overflow; converting back to signed
    // is modular, so the division sees the same signed values as on the original platform.
    auto elapsed = static_cast<int64_t>(static_cast<uint64_t>(llStop) - static_cast<uint64_t>(llStart));
    auto product = static_cast<int64_t>(static_cast<uint64_t>(elapsed) * 1000000u);
    uint64_t quotient = llFrequency == -1 ? 0 - static_cast<uint64_t>(product)  // INT64_MIN / -1 wraps too
                                          : static_cast<uint64_t>(product / llFrequency);
    return static_cast<DWORD>(quotient);
}

void LogTiming(const SYSTEMTIME& stNow, DWORD dwMicroseconds, LPCSTR lpszLabel) {
    // wsprintfA's %lu takes a Windows unsigned long, 32 bits: the arguments go as DWORDs, never as
    // this compiler's 64-bit unsigned long.
    char szKey[1024];
    wsprintfA(szKey, "<%04lu%02lu%02lu %lu:%lu:%lu:%lu> %s", static_cast<DWORD>(stNow.wYear),
              static_cast<DWORD>(stNow.wMonth), static_cast<DWORD>(stNow.wDay), static_cast<DWORD>(stNow.wHour),
              static_cast<DWORD>(stNow.wMinute), static_cast<DWORD>(stNow.wSecond),
              static_cast<DWORD>(stNow.wMilliseconds), lpszLabel);
    char szValue[64];
    wsprintfA(szValue, "%lu micro-second", dwMicroseconds);
    WritePrivateProfileStringA("VNMeasureTiming", szKey, szValue, "C:\\VNMeasureTiming.ini");
}

}  // namespace vnlib

int WINAPI VNMeasureTiming(int bStart, LARGE_INTEGER* pFrequency, LARGE_INTEGER* pStartCount,
                           DWORD* pdwMicroseconds, LPCSTR lpszCaption, LPCSTR lpszLabel) {
    if (bStart) {
        if (!QueryPerformanceFrequency(pFrequency)) return 0;
        return QueryPerformanceCounter(pStartCount);  // last, so that nothing else is measured
    }
    LARGE_INTEGER stop;
    if (!QueryPerformanceCounter(&stop)) return 0;  // first, for the same reason
    // A pair that no start filled has no frequency to divide by.
    if (pFrequency->QuadPart == 0) return 0;

    DWORD dwMicroseconds = vnlib::TimingMicroseconds(pStartCount->QuadPart, stop.QuadPart, pFrequency->QuadPart);
    if (pdwMicroseconds) *pdwMicroseconds = dwMicroseconds;
    if (lpszCaption) {
        char szText[128];
        wsprintfA(szText, "Time taken = %lu micro-second", dwMicroseconds);
        MessageBoxA(nullptr, szText, lpszCaption, MB_OK);
    }
    if (lpszLabel) {
        SYSTEMTIME stNow;
        GetSystemTime(&stNow);
        vnlib::LogTiming(stNow, dwMicroseconds, lpszLabel);
    }
    return TRUE;
}
