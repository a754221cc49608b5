#pragma once

#include <windows.h>

namespace regtest {

// Byte j of the data the writer stores in its value number i.
inline BYTE pattern_byte(long i, size_t j) { return static_cast<BYTE>((i * 31 + static_cast<long>(j) * 7 + 1) & 0xFF); }

}  // namespace regtest
