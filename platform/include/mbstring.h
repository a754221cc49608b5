/* Multi-byte string helpers of the C runtime, for the UTF-8 code page. */
#pragma once

#include "windef.h"

EXTERN_C_START

/* Lower-cases ASCII letters in place; multi-byte sequences stay whole and unchanged. */
unsigned char* _mbslwr(unsigned char* str);

EXTERN_C_END
