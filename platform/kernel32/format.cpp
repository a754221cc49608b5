// wsprintfA: the documented subset of printf formatting, with Windows' argument sizes (the 'l'
// modifier reads a 32-bit value, as Windows code passes DWORDs) and its 1024-character buffer.
#include <windows.h>

#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxOutput = 1024;  // characters, including the terminator

// The flags, width and precision of one conversion. A precision of -1 means none was given, which
// differs from an explicit 0.
struct Conversion {
    bool left = false;
    bool zero = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;
};

// Left alignment wins over zero padding. Zeros go between prefix and body, so "%#06x" with 255
// gives "0x00ff"; spaces go before the prefix.
void pad_and_append(std::string& out, const Conversion& conv, std::string_view prefix, std::string_view body) {
    size_t len = prefix.size() + body.size();
    size_t fill = conv.width > 0 && static_cast<size_t>(conv.width) > len ? conv.width - len : 0;
    if (conv.left) {
        out.append(prefix).append(body).append(fill, ' ');
    } else if (conv.zero) {
        out.append(prefix).append(fill, '0').append(body);
    } else {
        out.append(fill, ' ').append(prefix).append(body);
    }
}

std::string digits(unsigned long long v, unsigned base, bool upper, int precision) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    // The loop runs at least once, so 0 yields "0", even with a precision of 0.
    do {
        s.insert(s.begin(), set[v % base]);
        v /= base;
    } while (v);
    if (precision >= 0 && s.size() < static_cast<size_t>(precision)) s.insert(0, precision - s.size(), '0');
    return s;
}

}  // namespace

int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list args) {
    if (!lpOut || !lpFmt) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string out;
    // The limit is checked only between steps, so one wide conversion can overshoot it; the resize
    // after the loop does the final cut.
    for (const char* p = lpFmt; *p && out.size() < kMaxOutput; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == '%') {
            out += '%';
            continue;
        }
        Conversion conv;
        for (;; ++p) {
            if (*p == '-') conv.left = true;
            else if (*p == '0') conv.zero = true;
            else if (*p == '#') conv.alternate = true;
            else break;
        }
        while (*p >= '0' && *p <= '9') conv.width = conv.width * 10 + (*p++ - '0');
        // A dot without digits means precision 0, so "%.s" prints nothing of its string.
        if (*p == '.') {
            conv.precision = 0;
            for (++p; *p >= '0' && *p <= '9'; ++p) conv.precision = conv.precision * 10 + (*p - '0');
        }
        bool wide64 = false;
        if (*p == 'l' || *p == 'h') {
            ++p;  // both read a 32-bit (or promoted) argument
        } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            wide64 = true;
            p += 3;
        }
        switch (*p) {
        case 'c': {
            char c = static_cast<char>(va_arg(args, int));
            pad_and_append(out, conv, {}, std::string_view(&c, 1));
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            if (!s) s = "(null)";
            // The whole string is measured before the precision applies, so it must be terminated
            // even when a precision is given.
            size_t n = std::strlen(s);
            if (conv.precision >= 0 && n > static_cast<size_t>(conv.precision)) n = conv.precision;
            Conversion sconv = conv;
            // Strings are padded with spaces even when the '0' flag is set.
            sconv.zero = false;
            pad_and_append(out, sconv, {}, std::string_view(s, n));
            break;
        }
        case 'd':
        case 'i': {
            long long v = wide64 ? va_arg(args, long long) : va_arg(args, int);
            // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose
            // magnitude does not fit in a long long. The sign travels as the prefix, so "%05d"
            // with -42 gives "-0042".
            unsigned long long mag = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            Conversion nconv = conv;
            // A precision turns off zero padding: "%08.3d" with 5 gives five spaces and "005".
            if (conv.precision >= 0) nconv.zero = false;
            pad_and_append(out, nconv, v < 0 ? "-" : "", digits(mag, 10, false, conv.precision));
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long v = wide64 ? va_arg(args, unsigned long long) : va_arg(args, unsigned int);
            unsigned base = *p == 'u' ? 10 : 16;
            // Zero gets no "0x" prefix, even with '#'.
            std::string_view prefix = (conv.alternate && base == 16 && v) ? (*p == 'X' ? "0X" : "0x") : "";
            Conversion nconv = conv;
            if (conv.precision >= 0) nconv.zero = false;
            pad_and_append(out, nconv, prefix, digits(v, base, *p == 'X', conv.precision));
            break;
        }
        case 'p': {
            auto v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            // Always at least 16 uppercase digits, zero-filled and without "0x".
            pad_and_append(out, conv, {}, digits(v, 16, true, 16));
            break;
        }
        case '\0':
            // Stepping back lets the loop's own ++p land on the terminator and stop there instead
            // of running past it.
            --p;  // a lone '%' at the end
            break;
        default:
            out += *p;  // unknown type characters are copied, as Windows does
            break;
        }
    }
    // Leaves at most 1023 characters plus the terminator. The function is not told the buffer's
    // size, so the caller must provide room for up to 1024 bytes.
    if (out.size() > kMaxOutput - 1) out.resize(kMaxOutput - 1);
    std::memcpy(lpOut, out.c_str(), out.size() + 1);
    return static_cast<int>(out.size());
}

int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
    va_list args;
    va_start(args, lpFmt);
    int n = wvsprintfA(lpOut, lpFmt, args);
    va_end(args);
    return n;
}
