#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "registry_test_util.h"
#include "wine.h"

namespace {

using regtest::Key;

TEST(RegistryValues, EveryTypeReadsBackAsStoredWithItsCount) {
    Key key;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Values\\Types", key), ERROR_SUCCESS);
    const DWORD dword = 0x01020304;
    const ULONGLONG qword = 0x0102030405060708ULL;
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {"sz without terminator", REG_SZ, "abc"},  // 3 bytes stay 3 bytes
        {"sz with terminator", REG_SZ, std::string("abc\0", 4)},
        {"expand", REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9)},
        {"multi", REG_MULTI_SZ, std::string("one\0two\0\0", 9)},
        {"binary with zeros", REG_BINARY, std::string("\0\xff\0\x01", 4)},
        {"dword", REG_DWORD, std::string(reinterpret_cast<const char*>(&dword), 4)},
        {"qword", REG_QWORD, std::string(reinterpret_cast<const char*>(&qword), 8)},
        {"none, empty", REG_NONE, ""},
        {"", REG_SZ, "the default value"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(RegSetValueExA(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                                 static_cast<DWORD>(c.bytes.size())),
                  ERROR_SUCCESS)
            << c.name;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD type = 0xdead;
        LSTATUS st = 0;
        const bool terminated = testsupport::wine_terminates_string(c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
        EXPECT_EQ(regtest::get_bytes(key, c.name, &st, &type), terminated ? c.bytes + '\0' : c.bytes);
        EXPECT_EQ(st, ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
    }
    EXPECT_EQ(regtest::get_string(key, nullptr), "the default value") << "null and \"\" both name the default value";
}

TEST(RegistryValues, QuerySizeRules) {
    Key key;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Values\\Sizes", key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_BINARY, reinterpret_cast<const BYTE*>("12345"), 5), ERROR_SUCCESS);
    struct Case {
        const char* what;
        bool with_buffer;
        bool with_size;
        DWORD size_in;
        LSTATUS expected;
        DWORD size_out;
        const char* name;
    } cases[] = {
        {"size only", false, true, 0, ERROR_SUCCESS, 5, "v"},
        {"exact buffer", true, true, 5, ERROR_SUCCESS, 5, "v"},
        {"large buffer", true, true, 64, ERROR_SUCCESS, 5, "v"},
        {"small buffer", true, true, 4, ERROR_MORE_DATA, 5, "v"},
        {"zero buffer", true, true, 0, ERROR_MORE_DATA, 5, "v"},
        {"buffer without size", true, false, 0, ERROR_INVALID_PARAMETER, 0, "v"},
        {"type only", false, false, 0, ERROR_SUCCESS, 0, "v"},
        {"name in other case", false, true, 0, ERROR_SUCCESS, 5, "V"},
        {"missing value", true, true, 64, ERROR_FILE_NOT_FOUND, 64, "absent"},
        {"unset default value", false, true, 0, ERROR_FILE_NOT_FOUND, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        DWORD size = c.size_in, type = 0;
        LSTATUS st = RegQueryValueExA(key, c.name, nullptr, &type, c.with_buffer ? reinterpret_cast<BYTE*>(buffer) : nullptr,
                                      c.with_size ? &size : nullptr);
        EXPECT_EQ(st, c.expected);
        if (c.with_size) {
            EXPECT_EQ(size, c.size_out);
        }
        if (st == ERROR_SUCCESS && c.with_buffer) {
            EXPECT_EQ(std::string(buffer, 5), "12345");
            EXPECT_EQ(buffer[5], '#') << "no terminator added";
        }
    }
    DWORD reserved = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "v", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
}

TEST(RegistryValues, SetRulesAndDelete) {
    Key key;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Values\\Set", key), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, "null data", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
    EXPECT_EQ(RegSetValueExA(key, "empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    DWORD size = 99;
    EXPECT_EQ(RegQueryValueExA(key, "empty", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);

    const std::string longest(16383, 'n'), too_long(16384, 'n');
    EXPECT_EQ(regtest::set_string(key, longest.c_str(), "x"), ERROR_SUCCESS);
    EXPECT_EQ(regtest::set_string(key, too_long.c_str(), "x"), ERROR_INVALID_PARAMETER);

    // A large value goes in and out whole.
    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    ASSERT_EQ(RegSetValueExA(key, "big", 0, REG_BINARY, reinterpret_cast<const BYTE*>(big.data()),
                             static_cast<DWORD>(big.size())),
              ERROR_SUCCESS);
    EXPECT_EQ(regtest::get_bytes(key, "big"), big);

    ASSERT_EQ(RegDeleteValueA(key, "BIG"), ERROR_SUCCESS);
    LSTATUS st = 0;
    regtest::get_bytes(key, "big", &st);
    EXPECT_EQ(st, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "big"), ERROR_FILE_NOT_FOUND);
}

struct EnumeratedValue {
    std::string name;
    DWORD type;
    std::string data;
    bool operator==(const EnumeratedValue&) const = default;
};

std::vector<EnumeratedValue> values_of(HKEY key) {
    std::vector<EnumeratedValue> out;
    for (DWORD i = 0;; ++i) {
        char name[64], data[64];
        DWORD cch = sizeof name, cb = sizeof data, type = 0;
        LSTATUS st = RegEnumValueA(key, i, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(data), &cb);
        if (st == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(st, ERROR_SUCCESS);
        if (st != ERROR_SUCCESS) break;
        out.push_back({std::string(name, cch), type, std::string(data, cb)});
    }
    return out;
}

// A REG_SZ as a caller stores it, with its terminator.
LSTATUS set_sz(HKEY key, const char* name, const char* text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1));
}

TEST(RegistryValues, EnumerateInCreationOrderKeepingFirstNames) {
    // Windows documents no order for values. Ours keep the order they were made in; Wine sorts
    // them by name.
    const bool sorted = testsupport::running_on_wine();
    Key key;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Values\\Order", key), ERROR_SUCCESS);
    ASSERT_EQ(set_sz(key, "Zulu", "1"), ERROR_SUCCESS);
    ASSERT_EQ(set_sz(key, "alpha", "2"), ERROR_SUCCESS);
    ASSERT_EQ(set_sz(key, "Mike", "3"), ERROR_SUCCESS);
    // Rewriting in another case keeps the first name and the place.
    ASSERT_EQ(RegSetValueExA(key, "ZULU", 0, REG_BINARY, reinterpret_cast<const BYTE*>("99"), 2), ERROR_SUCCESS);
    const EnumeratedValue zulu{"Zulu", REG_BINARY, "99"}, alpha{"alpha", REG_SZ, std::string("2", 2)},
        mike{"Mike", REG_SZ, std::string("3", 2)}, alpha_again{"Alpha", REG_SZ, std::string("4", 2)};
    using Values = std::vector<EnumeratedValue>;
    EXPECT_EQ(values_of(key), sorted ? Values({alpha, mike, zulu}) : Values({zulu, alpha, mike}));

    // Deleted and written again, a value goes to the end.
    ASSERT_EQ(RegDeleteValueA(key, "alpha"), ERROR_SUCCESS);
    ASSERT_EQ(set_sz(key, "Alpha", "4"), ERROR_SUCCESS);
    EXPECT_EQ(values_of(key), sorted ? Values({alpha_again, mike, zulu}) : Values({zulu, mike, alpha_again}));

    // The sizes the first value gives back.
    const EnumeratedValue& first = sorted ? alpha_again : zulu;
    const DWORD name_length = static_cast<DWORD>(first.name.size()), data_size = static_cast<DWORD>(first.data.size());
    struct Case {
        const char* what;
        DWORD name_buffer;
        bool with_data;
        DWORD data_buffer;
        LSTATUS expected;
        DWORD cb_after;
    } cases[] = {
        {"name fits exactly", name_length + 1, true, 64, ERROR_SUCCESS, data_size},
        // The documentation does not say what a call that fails on the name leaves in the data
        // size: ours leave it, Wine stores the value's size.
        {"no room for the terminator", name_length, true, 64, ERROR_MORE_DATA, sorted ? data_size : 64},
        {"data too small", 64, true, 1, ERROR_MORE_DATA, data_size},
        {"data size only", 64, false, 0, ERROR_SUCCESS, data_size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char name[64];
        BYTE data[64];
        DWORD cch = c.name_buffer, cb = c.data_buffer;
        EXPECT_EQ(RegEnumValueA(key, 0, name, &cch, nullptr, nullptr, c.with_data ? data : nullptr, &cb), c.expected);
        EXPECT_EQ(cb, c.cb_after);
    }
    char name[8];
    DWORD cch = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 3, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    BYTE data[4];
    EXPECT_EQ(RegEnumValueA(key, 0, name, &cch, nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
}

TEST(RegistryValues, NamesFoldBeyondAscii) {
    // The names in the ANSI code page: UTF-8 here, Windows-1252 on a Western Windows (and on Wine).
    auto ansi = [](const wchar_t* text) {
        std::u16string utf16(text, text + std::wcslen(text));
        char out[64] = {};
        WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(utf16.c_str()), -1, out, sizeof out, nullptr, nullptr);
        return std::string(out);
    };
    Key key;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, ("Values\\" + ansi(L"\u00C9t\u00E9")).c_str(), key), ERROR_SUCCESS);
    ASSERT_EQ(set_sz(key, ansi(L"\u00E9l\u00E8ve").c_str(), "x"), ERROR_SUCCESS);
    EXPECT_EQ(regtest::get_string(key, ansi(L"\u00C9L\u00C8VE").c_str()), "x");
    Key again;
    EXPECT_EQ(regtest::open(HKEY_CURRENT_USER, ("VALUES\\" + ansi(L"\u00E9T\u00C9")).c_str(), again), ERROR_SUCCESS);
}

}  // namespace
