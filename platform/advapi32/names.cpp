/*
 * Turns registry names and subkey paths into the forms that lookups use. split_key_path cuts a
 * path into parts, fold_name upper-cases a part, and child_path joins the folded parts into the
 * full path a key is found by. Nothing here throws away a malformed name: bytes that are not UTF-8
 * pass through folding unchanged.
 */
#include "advapi32/names.h"

#include <cwctype>
#include <locale.h>
#include <windows.h>

#include "kernel32/utf8.h"

namespace platform::registry {
namespace {

// Case mapping beyond ASCII comes from the C library's Unicode tables; the process's own locale
// must not change how names compare, so the mapping uses a locale of its own.
locale_t unicode_locale() {
    // Made once, on first use, and kept for the life of the process. When it cannot be made it
    // stays null, and fold_name then upper-cases ASCII letters only.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is not well formed.
size_t decode_utf8(std::string_view s, size_t i, char32_t& cp) {
    auto b = static_cast<unsigned char>(s[i]);
    // A continuation byte (0x80 to 0xBF) cannot start a sequence and gives 0, as does a sequence
    // cut off by the end of the string.
    size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For C3 A9
    // that is 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9.
    cp = b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    return len;
}

}  // namespace

std::string fold_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        auto b = static_cast<unsigned char>(name[i]);
        if (b < 0x80) {
            out += (b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A') : static_cast<char>(b);
            ++i;
            continue;
        }
        char32_t cp = 0;
        size_t len = decode_utf8(name, i, cp);
        locale_t loc = unicode_locale();
        if (len == 0 || loc == static_cast<locale_t>(nullptr)) {
            out += name[i];  // not UTF-8: the byte compares as itself
            ++i;
            continue;
        }
        append_utf8(static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc)), out);
        i += len;
    }
    return out;
}

size_t name_chars(std::string_view name) {
    size_t n = 0;
    for (char c : name)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

SplitPath split_key_path(std::string_view path) {
    SplitPath out;
    // Only one trailing backslash is dropped: "a\" gives "a", while "a\\" still ends in an empty
    // part and is refused. A lone "\" becomes empty and gives no parts and no error.
    if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    if (path.empty()) return out;
    size_t i = 0;
    while (true) {
        size_t j = path.find('\\', i);
        std::string_view part = path.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        if (part.empty()) {
            out.error = ERROR_BAD_PATHNAME;
            out.parts.clear();
            return out;
        }
        if (name_chars(part) > kMaxKeyNameChars) {
            out.error = ERROR_INVALID_PARAMETER;
            out.parts.clear();
            return out;
        }
        // The parts are views into `path`, so the caller's text must outlive them.
        out.parts.push_back(part);
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    return out;
}

size_t key_depth(std::string_view path) {
    if (path.empty()) return 0;
    size_t depth = 1;
    for (char c : path)
        if (c == '\\') ++depth;
    return depth;
}

std::string child_path(std::string_view base, std::string_view folded_part) {
    std::string out;
    out.reserve(base.size() + 1 + folded_part.size());
    out += base;
    if (!base.empty()) out += '\\';
    out += folded_part;
    return out;
}

}  // namespace platform::registry
