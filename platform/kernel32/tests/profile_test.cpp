#include <gtest/gtest.h>
#include <windows.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "profile_fixture.h"
#include "wine.h"

namespace {

using namespace profile_tests;

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST_F(Profile, ReadsValuesByWindowsRules) {
    // The documentation gives ERROR_FILE_NOT_FOUND when the file is missing "or contains invalid
    // values". Wine answers ERROR_SUCCESS whatever it found in a file that is there, and does not
    // take a line without '=' as a key.
    const bool wine = testsupport::running_on_wine();
    struct Case {
        const char *section, *key, *def, *expected;
        DWORD error;
        bool not_a_key_on_wine = false;
    } cases[] = {
        {"General", "name", nullptr, "quoted value", ERROR_SUCCESS},
        {"GENERAL", "PATH", nullptr, "single", ERROR_SUCCESS},
        {" General ", " Name ", nullptr, "quoted value", ERROR_SUCCESS},
        {"General", "empty", "dflt", "", ERROR_SUCCESS},
        {"General", "noequals", "dflt", "", ERROR_SUCCESS, true},
        {"spaced section", "key", nullptr, "value with = sign", ERROR_SUCCESS},
        {"Last", "tail", nullptr, "no newline", ERROR_SUCCESS},
        {"General", "missing", "dflt  ", "dflt", ERROR_FILE_NOT_FOUND},
        {"General", "; comment inside", nullptr, "", ERROR_FILE_NOT_FOUND},
        {"Nowhere", "name", nullptr, "", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        SetLastError(12345);
        DWORD n = GetPrivateProfileStringA(c.section, c.key, c.def, buf, sizeof buf, odd.c_str());
        const char* expected = wine && c.not_a_key_on_wine ? c.def : c.expected;
        DWORD error = wine ? DWORD{ERROR_SUCCESS} : c.error;
        EXPECT_EQ(std::string(buf), expected);
        EXPECT_EQ(n, std::strlen(expected));
        EXPECT_EQ(GetLastError(), error);
    }
}

TEST_F(Profile, ListsSectionsAndKeys) {
    // Where Wine departs: it lists a section written twice twice, takes no line without '=' as a
    // key, ends an empty list with one null character where lists end with two, and answers
    // ERROR_SUCCESS for a section that is not there.
    const bool wine = testsupport::running_on_wine();
    char buf[128];
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, nullptr, buf, sizeof buf, odd.c_str());
    EXPECT_EQ(std::string(buf, n + 1), wine ? std::string("General\0Spaced Section\0general\0Last\0\0", 37)
                                            : std::string("General\0Spaced Section\0Last\0\0", 29));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

    // The first [General] is the one read; comments are not keys.
    n = GetPrivateProfileStringA("general", nullptr, nullptr, buf, sizeof buf, odd.c_str());
    EXPECT_EQ(std::string(buf, n + 1), wine ? std::string("Name\0Path\0empty\0\0", 17)
                                            : std::string("Name\0Path\0empty\0noequals\0\0", 26));

    SetLastError(0);
    std::memset(buf, 'x', sizeof buf);
    n = GetPrivateProfileStringA("Nowhere", nullptr, nullptr, buf, sizeof buf, odd.c_str());
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(std::string(buf, 2), std::string(wine ? "\0x" : "\0\0", 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(wine ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND));
}

TEST_F(Profile, CutsWhatDoesNotFit) {
    write_bytes(odd, "[s]\r\nv=abcdef\r\na=1\r\nbc=2\r\n");
    // What Wine does instead: it sets no ERROR_MORE_DATA (the documentation names none), and ends a
    // list it cut with one null character where the documentation has "followed by two null
    // characters" (the 'x' after it is the buffer's untouched filling); a list that just fits it
    // takes as cut.
    struct Result {
        std::string bytes;  // the bytes up to and including the count's terminator(s)
        DWORD count, error;
    };
    struct Case {
        const char* key;  // nullptr: the key list "a\0bc\0" after v
        DWORD size;
        Result here, on_wine;
    } cases[] = {
        {"v", 7, {std::string("abcdef\0", 7), 6, ERROR_SUCCESS}, {std::string("abcdef\0", 7), 6, ERROR_SUCCESS}},
        {"v", 6, {std::string("abcde\0", 6), 5, ERROR_MORE_DATA}, {std::string("abcde\0", 6), 5, ERROR_SUCCESS}},
        {"v", 4, {std::string("abc\0", 4), 3, ERROR_MORE_DATA}, {std::string("abc\0", 4), 3, ERROR_SUCCESS}},
        {"v", 1, {std::string("\0", 1), 0, ERROR_MORE_DATA}, {std::string("\0", 1), 0, ERROR_SUCCESS}},
        {nullptr, 11, {std::string("v\0a\0bc\0\0", 8), 7, ERROR_SUCCESS},
         {std::string("v\0a\0bc\0\0", 8), 7, ERROR_SUCCESS}},
        {nullptr, 8, {std::string("v\0a\0bc\0\0", 8), 7, ERROR_SUCCESS},
         {std::string("v\0a\0bc\0x", 8), 6, ERROR_SUCCESS}},
        {nullptr, 7, {std::string("v\0a\0b\0\0", 7), 5, ERROR_MORE_DATA}, {std::string("v\0a\0b\0x", 7), 5, ERROR_SUCCESS}},
        {nullptr, 4, {std::string("v\0\0\0", 4), 2, ERROR_MORE_DATA}, {std::string("v\0\0x", 4), 2, ERROR_SUCCESS}},
        {nullptr, 2, {std::string("\0\0", 2), 0, ERROR_MORE_DATA}, {std::string("\0x", 2), 0, ERROR_SUCCESS}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key ? c.key : "(list)") + " in " + std::to_string(c.size));
        const Result& expected = testsupport::running_on_wine() ? c.on_wine : c.here;
        std::vector<char> buf(c.size + 4, 'x');
        DWORD n = GetPrivateProfileStringA("s", c.key, nullptr, buf.data(), c.size, odd.c_str());
        EXPECT_EQ(n, expected.count);
        EXPECT_EQ(GetLastError(), expected.error);
        EXPECT_EQ(std::string(buf.data(), expected.bytes.size()), expected.bytes);
        EXPECT_EQ(buf[c.size], 'x') << "nothing written past the buffer";
    }
}

TEST_F(Profile, MissingFileGivesTheDefault) {
    std::string missing = dir.file("missing.ini");
    char buf[16];
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "fallback", buf, sizeof buf, missing.c_str()), 8u);
    EXPECT_STREQ(buf, "fallback");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, nullptr, buf, sizeof buf, missing.c_str()), 0u);
    // Wine ends the empty list with one null character ("a" is left of "fallback").
    EXPECT_EQ(std::string(buf, 2), std::string(testsupport::running_on_wine() ? "\0a" : "\0\0", 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Each write against the odd file, with the whole file it must leave: what the write does not
// concern keeps its bytes, line ends included.
TEST_F(Profile, WritesChangeOnlyWhatTheyMust) {
    auto replaced = [](std::string from, std::string to) {
        std::string s = kOddFile;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct Case {
        const char *section, *key, *value;
        std::string expected;
    } cases[] = {
        {"general", "NAME", "new", replaced("  Name  =  \"quoted value\"  \r\n", "Name=new\r\n")},
        {"General", "added", "1", replaced("; comment inside\r\n", "; comment inside\r\nadded=1\r\n")},
        {"Spaced Section", "more", "x y", replaced("sign\r\n", "sign\r\nmore=x y\r\n")},
        {"Last", "next", "2", kOddFile + "\r\nnext=2\r\n"},
        {"New", "k", "v", kOddFile + "\r\n[New]\r\nk=v\r\n"},
        {"General", "Path", nullptr, replaced("Path='single'\r\n", "")},
        {"General", "missing", nullptr, kOddFile},
        {"spaced section", nullptr, nullptr, replaced("[ Spaced Section ]\r\nKey = value with = sign\r\n", "")},
        // [General] and [general] are one section name: deleting it removes both copies.
        {"General", nullptr, nullptr,
         "; settings\r\n[ Spaced Section ]\r\nKey = value with = sign\r\n[Last]\ntail=no newline"},
        {"Nowhere", nullptr, nullptr, kOddFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + (c.key ? c.key : "(section)") + "=" + (c.value ? c.value : "(delete)"));
        write_bytes(odd, kOddFile);
        SetLastError(12345);
        EXPECT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, odd.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(read_bytes(odd), c.expected);
    }
}

TEST_F(Profile, EveryLineEndEndsALineAndWritesKeepTheFilesOwn) {
    struct Case {
        const char* what;
        std::string eol;
    } cases[] = {{"CR", "\r"}, {"LF", "\n"}, {"CR LF", "\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& e = c.eol;
        std::string file = dir.file("ends.ini");
        write_bytes(file, "[One]" + e + "a=1" + e + e + "[Two]" + e + "b=2" + e);
        char buf[16];
        EXPECT_EQ(GetPrivateProfileStringA("One", "a", "none", buf, sizeof buf, file.c_str()), 1u);
        EXPECT_STREQ(buf, "1");
        EXPECT_EQ(GetPrivateProfileStringA("Two", "b", "none", buf, sizeof buf, file.c_str()), 1u);
        EXPECT_STREQ(buf, "2");

        // A write changes its own line, adds what is new with the file's line end, and makes no
        // second copy of a section.
        ASSERT_TRUE(WritePrivateProfileStringA("Two", "b", "3", file.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringA("One", "c", "4", file.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringA("Three", "d", "5", file.c_str()));
        EXPECT_EQ(read_bytes(file), "[One]" + e + "a=1" + e + "c=4" + e + e + "[Two]" + e + "b=3" + e + "[Three]" + e +
                                        "d=5" + e);
    }
    // A CR LF is one line end, a CR before another CR is one of its own.
    std::string mixed = dir.file("mixed.ini");
    write_bytes(mixed, "[S]\r\r\nk=v\rx=y");
    char buf[16];
    EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", buf, sizeof buf, mixed.c_str()), 1u);
    EXPECT_EQ(GetPrivateProfileStringA("S", "x", "", buf, sizeof buf, mixed.c_str()), 1u);
    EXPECT_STREQ(buf, "y");
}

TEST_F(Profile, WriteMakesTheFileAndReadsBackWhatItWrote) {
    std::string fresh = dir.file("fresh.ini");
    ASSERT_TRUE(WritePrivateProfileStringA("Section", "Key", "value", fresh.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Section", "Other", "  padded  ", fresh.c_str()));
    // Wine drops the spaces before the value it was given.
    EXPECT_EQ(read_bytes(fresh), testsupport::running_on_wine() ? "[Section]\r\nKey=value\r\nOther=padded  \r\n"
                                                                : "[Section]\r\nKey=value\r\nOther=  padded  \r\n");
    char buf[32];
    EXPECT_EQ(GetPrivateProfileStringA("section", "other", nullptr, buf, sizeof buf, fresh.c_str()), 6u);
    EXPECT_STREQ(buf, "padded");

    // Deleting from a file that does not exist succeeds and makes no file.
    std::string none = dir.file("none.ini");
    EXPECT_TRUE(WritePrivateProfileStringA("s", "k", nullptr, none.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringA("s", nullptr, nullptr, none.c_str()));
    EXPECT_FALSE(exists(none));
}

TEST_F(Profile, RefusedWrites) {
    struct Case {
        const char *section, *key, *value;
        std::string file;
        DWORD error;
    } cases[] = {
        {"s", "k", "v", dir.file("no/such/folder/x.ini"), ERROR_PATH_NOT_FOUND},
        {"s", "k", "v", dir.path(), ERROR_ACCESS_DENIED},
        // Wine says ERROR_FILE_NOT_FOUND.
        {nullptr, "k", "v", odd, testsupport::running_on_wine() ? DWORD{ERROR_FILE_NOT_FOUND} : DWORD{ERROR_INVALID_PARAMETER}},
        {nullptr, nullptr, nullptr, odd, ERROR_SUCCESS},  // Windows' cache flush: always FALSE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SetLastError(12345);
        EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, c.file.c_str()));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(read_bytes(odd), kOddFile);
}

}  // namespace
