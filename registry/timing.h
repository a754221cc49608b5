// The pieces of VNMeasureTiming that do not read the clock, so that they can be checked with
// chosen counts and times.
#pragma once

#include <windows.h>

namespace vnlib {

// (stop − start) × 1 000 000 / frequency, the product taken modulo 2^64 and the quotient truncated
// toward zero, cut to its low 32 bits. The frequency must not be 0.
DWORD TimingMicroseconds(LONGLONG llStart, LONGLONG llStop, LONGLONG llFrequency);

// Writes one measurement into the timing log, its key stamped with the given UTC time.
void LogTiming(const SYSTEMTIME& stNow, DWORD dwMicroseconds, LPCSTR lpszLabel);

}  // namespace vnlib
