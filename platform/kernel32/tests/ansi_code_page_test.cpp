// This platform's ANSI code page is UTF-8, and the only single-byte one it knows.
#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(AnsiCodePage, IsUtf8AndTheOnlyOne) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
    char16_t out[4] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "caf\xC3\xA9", 5, out, 4), 4);
    EXPECT_EQ(out[3], u'\u00E9');
    char back[8] = {};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20AC", 1, back, sizeof back, nullptr, nullptr), 3);
    EXPECT_STREQ(back, "\xE2\x82\xAC");
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, out, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
