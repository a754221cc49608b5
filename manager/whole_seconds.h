// Doubles truncated toward zero to a 32-bit integer without undefined behaviour: NaN gives 0 and
// values outside the range give its nearer end.
#pragma once

#include <windows.h>

#include <cmath>
#include <cstdint>

inline LONG TruncateToLong(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<LONG>(value);
}
