#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "wine.h"

namespace {

// The tests hold UTF-16 as char16_t, which WCHAR is on this platform and wchar_t is on Windows.
LPWSTR wide(char16_t* text) { return reinterpret_cast<LPWSTR>(text); }
LPCWSTR wide(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }

struct ToWideCase {
    const char* name;
    std::string input;
    int length;  // as passed: -1 counts the terminator
    DWORD flags;
    std::u16string expected;  // empty with error != 0: the call fails
    DWORD error;
    // Where Wine departs: what it gives instead (empty: the same), and whether it fills a buffer
    // one unit short of a surrogate pair with the pair's first half instead of failing.
    std::u16string on_wine = {};
    bool wine_splits_pair = false;
};

class ToWide : public testing::TestWithParam<ToWideCase> {};

TEST_P(ToWide, ConvertsAsWindows) {
    const ToWideCase& c = GetParam();
    const char* in = c.input.c_str();
    SetLastError(0);
    int needed = MultiByteToWideChar(CP_UTF8, c.flags, in, c.length, nullptr, 0);
    if (c.error) {
        EXPECT_EQ(needed, 0);
        EXPECT_EQ(GetLastError(), c.error);
        return;
    }
    const bool wine = testsupport::running_on_wine();
    const std::u16string& expected = wine && !c.on_wine.empty() ? c.on_wine : c.expected;
    ASSERT_EQ(needed, static_cast<int>(expected.size()));
    std::u16string out(needed, u'?');
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, c.flags, in, c.length, wide(out.data()), needed), needed);
    EXPECT_EQ(out, expected);
    if (needed > 1) {
        SetLastError(0);
        const bool split = wine && c.wine_splits_pair;
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, c.flags, in, c.length, wide(out.data()), needed - 1), split ? 1 : 0);
        if (!split) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToWide,
    testing::Values(
        ToWideCase{"ascii_counted", "abc", 3, 0, u"abc", 0},
        ToWideCase{"ascii_terminated", "abc", -1, 0, std::u16string(u"abc\0", 4), 0},
        ToWideCase{"two_byte", "caf\xC3\xA9", -1, 0, std::u16string(u"caf\u00E9\0", 5), 0},
        ToWideCase{"three_byte", "\xE2\x82\xAC", 3, 0, u"\u20AC", 0},
        ToWideCase{"four_byte_is_a_surrogate_pair", "\xF0\x9F\x8E\xB5", 4, 0, u"\U0001F3B5", 0, u"", true},
        ToWideCase{"lone_continuation_replaced", "a\x80z", 3, 0, u"a\uFFFDz", 0},
        ToWideCase{"truncated_sequence_is_one_replacement", "\xE2\x82z", 3, 0, u"\uFFFDz", 0},
        ToWideCase{"overlong_replaced_per_byte", "\xC0\xAF", 2, 0, u"\uFFFD\uFFFD", 0},
        // How many replacement characters is not documented: one per byte here, two on Wine.
        ToWideCase{"encoded_surrogate_replaced", "\xED\xA0\x80", 3, 0, u"\uFFFD\uFFFD\uFFFD", 0, u"\uFFFD\uFFFD"},
        ToWideCase{"invalid_refused_with_flag", "a\xFFz", 3, MB_ERR_INVALID_CHARS, u"", ERROR_NO_UNICODE_TRANSLATION},
        ToWideCase{"zero_length_is_invalid", "abc", 0, 0, u"", ERROR_INVALID_PARAMETER},
        ToWideCase{"unknown_flag", "abc", 3, 0x4000, u"", ERROR_INVALID_FLAGS}),
    [](const testing::TestParamInfo<ToWideCase>& info) { return info.param.name; });

struct ToMultiCase {
    const char* name;
    std::u16string input;
    int length;
    DWORD flags;
    std::string expected;
    DWORD error;
};

class ToMulti : public testing::TestWithParam<ToMultiCase> {};

TEST_P(ToMulti, ConvertsAsWindows) {
    const ToMultiCase& c = GetParam();
    SetLastError(0);
    int needed = WideCharToMultiByte(CP_UTF8, c.flags, wide(c.input.c_str()), c.length, nullptr, 0, nullptr, nullptr);
    if (c.error) {
        EXPECT_EQ(needed, 0);
        EXPECT_EQ(GetLastError(), c.error);
        return;
    }
    ASSERT_EQ(needed, static_cast<int>(c.expected.size()));
    std::string out(needed, '?');
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, c.flags, wide(c.input.c_str()), c.length, out.data(), needed, nullptr, nullptr),
              needed);
    EXPECT_EQ(out, c.expected);
    if (needed > 1) {
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, c.flags, wide(c.input.c_str()), c.length, out.data(), needed - 1, nullptr,
                                      nullptr),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToMulti,
    testing::Values(
        ToMultiCase{"ascii_terminated", u"abc", -1, 0, std::string("abc\0", 4), 0},
        ToMultiCase{"multi_byte", u"caf\u00E9\u20AC", 5, 0, "caf\xC3\xA9\xE2\x82\xAC", 0},
        ToMultiCase{"surrogate_pair", u"\U0001F3B5", 2, 0, "\xF0\x9F\x8E\xB5", 0},
        ToMultiCase{"lone_surrogate_replaced", std::u16string(1, char16_t(0xD800)) + u"x", 2, 0, "\xEF\xBF\xBDx", 0},
        ToMultiCase{"lone_surrogate_refused_with_flag", std::u16string(1, char16_t(0xDC00)), 1, WC_ERR_INVALID_CHARS,
                    "", ERROR_NO_UNICODE_TRANSLATION},
        ToMultiCase{"zero_length_is_invalid", u"abc", 0, 0, "", ERROR_INVALID_PARAMETER}),
    [](const testing::TestParamInfo<ToMultiCase>& info) { return info.param.name; });

TEST(CodePages, Utf8RefusesDefaultCharacterArguments) {
    BOOL used = FALSE;
    char out[8];
    SetLastError(0);
    // Documented: "lpDefaultChar and lpUsedDefaultChar must be NULL" for CP_UTF8, else
    // ERROR_INVALID_PARAMETER. Wine converts.
    if (testsupport::running_on_wine()) {
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide(u"a"), 1, out, sizeof out, nullptr, &used), 1);
    } else {
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide(u"a"), 1, out, sizeof out, nullptr, &used), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(CodePages, NullInputIsRefused) {
    char16_t out[4];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide(out), 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
