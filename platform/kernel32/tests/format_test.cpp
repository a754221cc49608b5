#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "wine.h"

namespace {

std::string format(const char* fmt, ...) {
    char buf[1100];
    va_list args;
    va_start(args, fmt);
    int n = wvsprintfA(buf, fmt, args);
    va_end(args);
    EXPECT_EQ(n, lstrlenA(buf));
    return buf;
}

TEST(WsprintfA, FormatsTheDocumentedConversions) {
    struct Case {
        std::string got;
        const char* expected;
    } cases[] = {
        {format("%s|%c|%d|%i|%u", "text", 'x', -42, 7, 4000000000u), "text|x|-42|7|4000000000"},
        {format("%x %X %#x %08X", 0xbeefu, 0xbeefu, 255u, 0xABCu), "beef BEEF 0xff 00000ABC"},
        {format("[%5d][%-5d][%05d][%.3d]", 42, 42, -42, 7), "[   42][42   ][-0042][007]"},
        {format("[%6s][%-6s][%.2s]", "ab", "ab", "abcdef"), "[    ab][ab    ][ab]"},
        {format("%s", static_cast<const char*>(nullptr)), "(null)"},
        {format("100%% %q"), "100% q"},
        {format("%lu micro-second", static_cast<DWORD>(1234)), "1234 micro-second"},
        {format("<%04lu%02lu%02lu %lu:%lu:%lu:%lu> %s", DWORD{2026}, DWORD{3}, DWORD{7}, DWORD{9}, DWORD{5}, DWORD{4},
                DWORD{21}, "done"),
         "<20260307 9:5:4:21> done"},
        {format("%lu", DWORD{4294967295u}), "4294967295"},
        {format("%ld", LONG{-1}), "-1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(WsprintfA, LModifierReadsA32BitArgument) {
    // Two DWORDs in a row: if %lu read 64 bits the second value would be lost or merged.
    EXPECT_EQ(format("%lu,%lu", DWORD{1}, DWORD{2}), "1,2");
}

TEST(WsprintfA, OutputIsCappedAt1024CharactersWithTerminator) {
    std::string big(2000, 'z');
    char buf[1100];
    std::memset(buf, '#', sizeof buf);
    int n = wsprintfA(buf, "%s", big.c_str());
    // "The maximum size of the buffer is 1,024 bytes": 1023 characters and the terminator, which
    // Wine writes too, but it answers 1024.
    EXPECT_EQ(n, testsupport::running_on_wine() ? 1024 : 1023);
    EXPECT_EQ(std::string(buf, 1025), std::string(1023, 'z') + '\0' + '#');
}

}  // namespace
