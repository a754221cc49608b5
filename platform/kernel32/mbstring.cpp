#include <mbstring.h>

// Bytes of multi-byte sequences are all >= 0x80 in UTF-8, so only ASCII bytes can change.
unsigned char* _mbslwr(unsigned char* str) {
    if (!str) return str;
    for (unsigned char* p = str; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<unsigned char>(*p - 'A' + 'a');
    return str;
}
