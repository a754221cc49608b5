// GUIDs as text, in the registry's form: braced, 38 characters, upper-case hexadecimal
// ("{00000000-0000-0000-C000-000000000046}"), and new random GUIDs.
#include <objbase.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kGuidChars = 38;

// Where each byte of the GUID's big-endian reading sits in the text, after the opening brace.
constexpr int kBytePositions[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};
constexpr int kDashPositions[4] = {9, 14, 19, 24};

int hex_value(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

void guid_bytes(const GUID& g, BYTE out[16]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(g.Data1 >> (24 - 8 * i));
    out[4] = static_cast<BYTE>(g.Data2 >> 8);
    out[5] = static_cast<BYTE>(g.Data2);
    out[6] = static_cast<BYTE>(g.Data3 >> 8);
    out[7] = static_cast<BYTE>(g.Data3);
    std::memcpy(out + 8, g.Data4, 8);
}

GUID guid_from_bytes(const BYTE b[16]) {
    GUID g;
    g.Data1 = (DWORD(b[0]) << 24) | (DWORD(b[1]) << 16) | (DWORD(b[2]) << 8) | b[3];
    g.Data2 = static_cast<WORD>((b[4] << 8) | b[5]);
    g.Data3 = static_cast<WORD>((b[6] << 8) | b[7]);
    std::memcpy(g.Data4, b + 8, 8);
    return g;
}

void format_guid(const GUID& g, OLECHAR out[kGuidChars + 1]) {
    static const char digits[] = "0123456789ABCDEF";
    BYTE b[16];
    guid_bytes(g, b);
    out[0] = u'{';
    for (int pos : kDashPositions) out[pos] = u'-';
    for (int i = 0; i < 16; ++i) {
        out[kBytePositions[i]] = static_cast<OLECHAR>(digits[b[i] >> 4]);
        out[kBytePositions[i] + 1] = static_cast<OLECHAR>(digits[b[i] & 0xF]);
    }
    out[37] = u'}';
    out[38] = 0;
}

bool parse_guid(LPCOLESTR s, GUID* out) {
    for (int i = 0; i < kGuidChars; ++i)
        if (s[i] == 0) return false;
    if (s[kGuidChars] != 0 || s[0] != u'{' || s[37] != u'}') return false;
    for (int pos : kDashPositions)
        if (s[pos] != u'-') return false;
    BYTE b[16];
    for (int i = 0; i < 16; ++i) {
        int hi = hex_value(s[kBytePositions[i]]), lo = hex_value(s[kBytePositions[i] + 1]);
        if (hi < 0 || lo < 0) return false;
        b[i] = static_cast<BYTE>(hi << 4 | lo);
    }
    *out = guid_from_bytes(b);
    return true;
}

}  // namespace

STDAPI_(int) StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (!lpsz || cchMax < kGuidChars + 1) return 0;
    format_guid(rguid, lpsz);
    return kGuidChars + 1;
}

STDAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (!lplpsz) return E_INVALIDARG;
    auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidChars + 1) * sizeof(OLECHAR)));
    *lplpsz = text;
    if (!text) return E_OUTOFMEMORY;
    format_guid(rclsid, text);
    return S_OK;
}

// A null string stands for CLSID_NULL, as documented.
STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (!pclsid) return E_INVALIDARG;
    if (!lpsz) {
        *pclsid = CLSID_NULL;
        return S_OK;
    }
    if (!parse_guid(lpsz, pclsid)) {
        *pclsid = CLSID_NULL;
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}

STDAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
    if (!lpiid) return E_INVALIDARG;
    if (!lpsz) {
        *lpiid = IID_NULL;
        return S_OK;
    }
    if (!parse_guid(lpsz, lpiid)) {
        *lpiid = IID_NULL;
        return E_INVALIDARG;
    }
    return S_OK;
}

// Version 4 (random) in the RFC 4122 variant, the bits read off the GUID's text form.
STDAPI CoCreateGuid(GUID* pguid) {
    if (!pguid) return E_INVALIDARG;
    BYTE b[16];
    size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
        }
        got += static_cast<size_t>(n);
    }
    b[6] = static_cast<BYTE>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<BYTE>((b[8] & 0x3F) | 0x80);
    *pguid = guid_from_bytes(b);
    return S_OK;
}
