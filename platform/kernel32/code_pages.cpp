// UTF-8 <-> UTF-16 for CP_UTF8 and CP_ACP (the ANSI code page is UTF-8 here). Ill-formed input is
// replaced by U+FFFD one maximal subpart at a time, or refused with the ERR_INVALID_CHARS flags.
#include <windows.h>

#include <cstring>
#include <string>

#include "kernel32/utf8.h"

namespace {

// These code pages all take the same UTF-8 path; both converters refuse the others with
// ERROR_INVALID_PARAMETER.
bool supported(UINT cp) { return cp == CP_ACP || cp == CP_UTF8 || cp == CP_THREAD_ACP || cp == CP_OEMCP; }

// Length of the well-formed sequence at s (1..4), or the length of its maximal ill-formed subpart
// as a negative number.
int utf8_sequence(const unsigned char* s, size_t n, char32_t& cp) {
    // Reads the first byte unchecked, so n must be at least 1; the caller's loop condition i < n
    // guarantees it.
    unsigned char b = s[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    int need;
    // These bounds apply to the second byte only. Narrowing them after E0 and F0 rejects overlong
    // forms, after ED surrogates, and after F4 values above U+10FFFF. E0 80 80, for instance,
    // fails at its second byte with -1, and as 80 cannot start a sequence either, the input
    // becomes three U+FFFD.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) need = 1, cp = b & 0x1F;
    else if (b == 0xE0) need = 2, cp = b & 0x0F, lo = 0xA0;
    else if (b >= 0xE1 && b <= 0xEC) need = 2, cp = b & 0x0F;
    else if (b == 0xED) need = 2, cp = b & 0x0F, hi = 0x9F;
    else if (b >= 0xEE && b <= 0xEF) need = 2, cp = b & 0x0F;
    else if (b == 0xF0) need = 3, cp = b & 0x07, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) need = 3, cp = b & 0x07;
    else if (b == 0xF4) need = 3, cp = b & 0x07, hi = 0x8F;
    else return -1;
    for (int i = 1; i <= need; ++i) {
        // Input that ends inside a sequence counts as one subpart: E2 82 at the end gives -2,
        // hence a single U+FFFD.
        if (static_cast<size_t>(i) >= n) return -i;
        unsigned char c = s[i];
        unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        // The offending byte is not counted, so decoding resumes on it: E2 82 41 gives -2 and then
        // a normal 'A'.
        if (c < l || c > h) return -i;
        cp = (cp << 6) | (c & 0x3F);
    }
    return need + 1;
}

// Writes the converted result into the caller's buffer with Windows' sizing rules.
template <typename Char>
int deliver(const std::basic_string<Char>& out, Char* dst, int capacity) {
    // A capacity of 0 asks for the size only; dst is not touched and may be null.
    if (capacity == 0) return static_cast<int>(out.size());
    // The part that fits is still written although the call fails, and it may end in the middle of
    // a character: a 3-byte character with a capacity of 2 leaves its first two bytes.
    if (out.size() > static_cast<size_t>(capacity)) {
        std::memcpy(dst, out.data(), capacity * sizeof(Char));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, out.data(), out.size() * sizeof(Char));
    return static_cast<int>(out.size());
}

}  // namespace

UINT WINAPI GetACP(void) { return CP_UTF8; }

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
    // -1 is the only negative length allowed. The check for identical buffers applies only when
    // output will be written, so a size query passes it.
    if (!supported(CodePage) || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr) ||
        (lpWideCharStr && cchWideChar > 0 && static_cast<const void*>(lpMultiByteStr) == lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // MB_PRECOMPOSED is accepted but changes nothing in the conversion.
    if (dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS | MB_PRECOMPOSED)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // With -1 the terminator is converted like any other character, so the result is terminated
    // and the count includes it. With an explicit length no terminator is added.
    size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    auto s = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    std::u16string out;
    // No sequence yields more UTF-16 units than it has bytes, so n units are enough.
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        char32_t cp = 0;
        int len = utf8_sequence(s + i, n - i, cp);
        if (len < 0) {
            // Failing here comes before deliver, so the caller's buffer stays as it was.
            if (dwFlags & MB_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            out += u'\uFFFD';
            i += -len;
            continue;
        }
        // Code points beyond the BMP become a surrogate pair: U+1F600 leaves 0xF600, whose upper
        // bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return deliver(out, lpWideCharStr, cchWideChar);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
    // Only CP_UTF8 refuses the default-character arguments. For the other pages lpDefaultChar is
    // accepted but not used: the replacement is U+FFFD regardless.
    if (!supported(CodePage) || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr) ||
        (lpMultiByteStr && cbMultiByte > 0 && static_cast<const void*>(lpWideCharStr) == lpMultiByteStr) ||
        (CodePage == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS | WC_NO_BEST_FIT_CHARS)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t n = 0;
    if (cchWideChar == -1) {
        while (lpWideCharStr[n]) ++n;
        ++n;
    } else {
        n = static_cast<size_t>(cchWideChar);
    }
    std::string out;
    // Three bytes per unit is the worst case, since a surrogate pair needs four bytes for its two
    // units.
    out.reserve(n * 3);
    bool replaced = false;
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = lpWideCharStr[i];
        // The test i + 1 < n keeps the look-ahead inside the input, so a high surrogate in last
        // place counts as unpaired. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && lpWideCharStr[i + 1] >= 0xDC00 && lpWideCharStr[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lpWideCharStr[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (dwFlags & WC_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            cp = 0xFFFD;
            replaced = true;
        }
        platform::append_utf8(cp, out);
    }
    // Set for size queries too, and even when deliver then finds the buffer too small.
    if (lpUsedDefaultChar) *lpUsedDefaultChar = replaced;
    return deliver(out, lpMultiByteStr, cbMultiByte);
}
