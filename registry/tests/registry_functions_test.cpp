/*
 * Exercises the library's general registry calls: string values, adding and deleting keys and
 * values, copying trees and turning GUIDs into text. Tests plant their data below the scratch key,
 * call the library, then compare return codes and stored data through the raw helpers. Most of the
 * variety sits in case tables, where each row is run under its own trace label. The last test
 * makes keys read-only and is left out on Windows.
 */
#include <gtest/gtest.h>

#include <VNComponentLib.h>

#include <cstring>
#include <string>

#ifndef _WIN32
#include "advapi32/registry_admin.h"
#endif
#include "registry_fixture.h"
#include "wine.h"

namespace {

using vntest::DumpTree;
using vntest::KeyExists;
using vntest::kScratch;
using vntest::ReadRaw;
using vntest::WriteRaw;

class RegistryFunctions : public vntest::RegistryTest {};

// Cannot be a plain 0, because a real buffer with a capacity of 0 is a case of its own with a
// different result.
constexpr DWORD kNullBuffer = 0xFFFFFFFF;

// One read of a planted string. The stored size decides whether the terminator is part of the
// data: "abc" with 4 bytes has it, with 3 it does not.
struct StringReadCase {
    const char* what;
    const char* stored;  // the bytes of the REG_SZ value
    DWORD stored_size;
    DWORD capacity;  // kNullBuffer: a size query
    tagVNINTRFCRESULT result;
    DWORD required;  // what the size field holds afterwards (0xAAAA: untouched)
    // Null where no string is delivered; the buffer's text is then not compared.
    const char* delivered;
};

TEST_F(RegistryFunctions, StringReadsReportTheStoredSizePlusOneAndDeliverTerminatedStrings) {
    // The reported size is the stored size plus one, whether or not the data ends in a terminator:
    // 4 stored bytes report 5, 3 report 4. The room really needed can be less: a terminated "abc"
    // fits into 4 bytes although 5 are reported, while the unterminated one needs its 3 bytes and
    // one more for the added terminator.
    const StringReadCase cases[] = {
        {"size query", "abc", 4, kNullBuffer, VNINTRFC_SUCCESS, 5, nullptr},
        {"exact stored size", "abc", 4, 4, VNINTRFC_SUCCESS, 0xAAAA, "abc"},
        {"reported size", "abc", 4, 5, VNINTRFC_SUCCESS, 0xAAAA, "abc"},
        {"one short", "abc", 4, 3, VNINTRFC_BUFFER_TOO_SMALL, 5, nullptr},
        {"no room at all", "abc", 4, 0, VNINTRFC_BUFFER_TOO_SMALL, 5, nullptr},
        {"unterminated, size query", "abc", 3, kNullBuffer, VNINTRFC_SUCCESS, 4, nullptr},
        {"unterminated, no room for the terminator", "abc", 3, 3, VNINTRFC_BUFFER_TOO_SMALL, 4, nullptr},
        {"unterminated, room for the terminator", "abc", 3, 4, VNINTRFC_SUCCESS, 0xAAAA, "abc"},
        {"empty data, no room", "", 0, 0, VNINTRFC_BUFFER_TOO_SMALL, 1, nullptr},
        {"empty data", "", 0, 1, VNINTRFC_SUCCESS, 0xAAAA, ""},
    };
    for (const StringReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRaw(HKEY_LOCAL_MACHINE, kScratch, "s", REG_SZ, c.stored, c.stored_size);
        char buffer[16];
        // The fill makes a missing terminator and a write beyond the given capacity both visible.
        std::memset(buffer, 'x', sizeof buffer);
        // A marker: a successful read into a buffer leaves the size field alone, so these rows
        // expect to find it again.
        DWORD required = 0xAAAA;
        tagVNINTRFCRESULT r = VNGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kScratch, "s",
                                                           c.capacity == kNullBuffer ? nullptr : buffer,
                                                           c.capacity == kNullBuffer ? 0 : c.capacity, &required);
        EXPECT_EQ(r, c.result);
        // Wine stored the terminator the data lacks, so it reports one byte more.
        const bool terminated_by_wine = testsupport::wine_terminates_string(REG_SZ, c.stored, c.stored_size);
        // With "abc" stored as 3 bytes the table says 4, and Wine's added terminator makes it 5.
        // Rows that expect the marker are not shifted, since no size is written there.
        EXPECT_EQ(required, c.required + (terminated_by_wine && c.required != 0xAAAA ? 1 : 0));
        if (c.delivered) {
            EXPECT_STREQ(buffer, c.delivered);
        }
        // The byte at index capacity is the first one the library was not given; with a capacity
        // of 0 that is the very first byte.
        if (c.capacity != kNullBuffer && c.capacity < sizeof buffer) {
            EXPECT_EQ(buffer[c.capacity], 'x');
        }
    }
}

TEST_F(RegistryFunctions, StringWritesStoreTheTerminator) {
    ASSERT_EQ(VNSetRegistryStringValueData(HKEY_LOCAL_MACHINE, kScratch, "s", "abc"), VNINTRFC_SUCCESS);
    // The parentheses around the expected value keep the commas inside its braces from splitting
    // the macro's arguments.
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, kScratch, "s"), (vntest::RawValue{REG_SZ, {'a', 'b', 'c', 0}}));
    // A null value name is the key's default value.
    ASSERT_EQ(VNSetRegistryStringValueData(HKEY_CURRENT_USER, kScratch, nullptr, "d"), VNINTRFC_SUCCESS);
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, kScratch, ""), (vntest::RawValue{REG_SZ, {'d', 0}}));

    // A null string must be refused before the key is created, so the path may not exist
    // afterwards.
    std::string missing = std::string(kScratch) + "\\never";
    EXPECT_EQ(VNSetRegistryStringValueData(HKEY_LOCAL_MACHINE, missing.c_str(), "s", nullptr),
              VNINTRFC_REGISTRY_FAILURE);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, missing));
}

TEST_F(RegistryFunctions, StringReadFailuresByFamily) {
    DWORD number = 7;
    WriteRaw(HKEY_LOCAL_MACHINE, kScratch, "n", REG_DWORD, &number, 4);
    char buffer[16];
    DWORD required = 0;
    // Not REG_SZ: refused with a buffer; a size query does not look at the type.
    EXPECT_EQ(VNGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kScratch, "n", buffer, sizeof buffer, &required),
              VNINTRFC_REGISTRY_FAILURE);
    EXPECT_EQ(VNGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kScratch, "n", nullptr, 0, &required),
              VNINTRFC_SUCCESS);
    // Four bytes of DWORD plus one, the same sum as for strings.
    EXPECT_EQ(required, 5u);
    EXPECT_EQ(VNGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kScratch, "absent", buffer, sizeof buffer, &required),
              VNINTRFC_REGISTRY_FAILURE);
    EXPECT_EQ(VNGetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\No Such Key", "s", buffer, sizeof buffer,
                                           &required),
              VNINTRFC_REGISTRY_FAILURE);
    // The value is a DWORD and would fail as a registry error, so this result shows that the
    // missing size pointer is noticed first.
    EXPECT_EQ(VNGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kScratch, "n", buffer, sizeof buffer, nullptr),
              VNINTRFC_INVALID_PARAMETER);
}

TEST_F(RegistryFunctions, KeysAndValuesAreAddedAndDeleted) {
    // SetUp has removed the scratch key, so one call has to create every level below SOFTWARE that
    // is missing.
    std::string deep = std::string(kScratch) + "\\a\\b\\c";
    ASSERT_EQ(VNAddRegistryKey(HKEY_LOCAL_MACHINE, deep.c_str()), VNINTRFC_SUCCESS);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, deep));
    EXPECT_EQ(VNAddRegistryKey(HKEY_LOCAL_MACHINE, deep.c_str()), VNINTRFC_SUCCESS);  // already there

    ASSERT_EQ(VNSetRegistryStringValueData(HKEY_LOCAL_MACHINE, kScratch, "v", "1"), VNINTRFC_SUCCESS);
    EXPECT_EQ(VNDeleteRegistryValueName(HKEY_LOCAL_MACHINE, kScratch, "v"), VNINTRFC_SUCCESS);
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, kScratch, "v"));
    // Deleting is not repeatable in the way adding is: a value that is already gone counts as a
    // failure.
    EXPECT_EQ(VNDeleteRegistryValueName(HKEY_LOCAL_MACHINE, kScratch, "v"), VNINTRFC_REGISTRY_FAILURE);
    EXPECT_EQ(VNDeleteRegistryValueName(HKEY_LOCAL_MACHINE, "SOFTWARE\\No Such Key", "v"), VNINTRFC_REGISTRY_FAILURE);
}

TEST_F(RegistryFunctions, DeletingAKeyTakesItsWholeTree) {
    std::string top = std::string(kScratch) + "\\top";
    // The branches differ in depth and two of them share a parent, so the deletion has to go down
    // as well as across.
    for (const char* sub : {"\\a\\b\\c", "\\a\\b2", "\\d"}) {
        ASSERT_EQ(VNSetRegistryStringValueData(HKEY_LOCAL_MACHINE, (top + sub).c_str(), "v", "x"), VNINTRFC_SUCCESS);
    }
    // Its name begins with "top", so a deletion that matched paths by their leading text would
    // take it too.
    ASSERT_EQ(VNSetRegistryStringValueData(HKEY_LOCAL_MACHINE, (std::string(kScratch) + "\\topper").c_str(), "v", "x"),
              VNINTRFC_SUCCESS);
    ASSERT_EQ(VNDeleteRegistryKey(HKEY_LOCAL_MACHINE, top.c_str()), VNINTRFC_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, top));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kScratch) + "\\topper"));  // a sibling stays

    EXPECT_EQ(VNDeleteRegistryKey(HKEY_LOCAL_MACHINE, top.c_str()), VNINTRFC_REGISTRY_FAILURE);
    // A null or empty path would name the root itself: refused, and nothing goes.
    EXPECT_EQ(VNDeleteRegistryKey(HKEY_LOCAL_MACHINE, nullptr), VNINTRFC_REGISTRY_FAILURE);
    EXPECT_EQ(VNDeleteRegistryKey(HKEY_LOCAL_MACHINE, ""), VNINTRFC_REGISTRY_FAILURE);
    // The scratch key still holds "topper", so it must have survived all three refused calls.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kScratch));
}

TEST_F(RegistryFunctions, CopyingMergesATreeWithEveryValueType) {
    const std::string source = std::string(kScratch) + "\\source";
    const std::string dest = std::string(kScratch) + "\\dest";
    const BYTE binary[] = {0, 1, 2, 0xff};
    const DWORD number = 0x12345678;
    const ULONGLONG quad = 0x1122334455667788ull;
    // The literal adds its own terminator to the written one, giving 3 + 1 + 3 + 1 + 1 = 9 bytes
    // and the double zero that ends a REG_MULTI_SZ.
    const char multi[] = "one\0two\0";
    // The string sizes count the terminator, so "default" is written with 8 bytes.
    WriteRaw(HKEY_LOCAL_MACHINE, source, "", REG_SZ, "default", 8);
    WriteRaw(HKEY_LOCAL_MACHINE, source, "sz", REG_SZ, "text", 5);
    WriteRaw(HKEY_LOCAL_MACHINE, source, "expand", REG_EXPAND_SZ, "%X%", 4);
    WriteRaw(HKEY_LOCAL_MACHINE, source, "bin", REG_BINARY, binary, sizeof binary);
    WriteRaw(HKEY_LOCAL_MACHINE, source, "dword", REG_DWORD, &number, 4);
    WriteRaw(HKEY_LOCAL_MACHINE, source, "qword", REG_QWORD, &quad, 8);
    WriteRaw(HKEY_LOCAL_MACHINE, source, "multi", REG_MULTI_SZ, multi, sizeof multi);
    // REG_NONE with data and REG_BINARY without any are the edge cases: neither the type nor the
    // length may make the copy skip a value.
    WriteRaw(HKEY_LOCAL_MACHINE, source, "none", REG_NONE, binary, 2);
    WriteRaw(HKEY_LOCAL_MACHINE, source, "empty", REG_BINARY, nullptr, 0);
    WriteRaw(HKEY_LOCAL_MACHINE, source + "\\level1\\level2", "deep", REG_DWORD, &number, 4);
    WriteRaw(HKEY_LOCAL_MACHINE, source + "\\level1b", "sz", REG_SZ, "b", 2);
    // WriteRaw always stores a value, so a key that is to stay empty is made with the library's
    // call instead.
    ASSERT_EQ(VNAddRegistryKey(HKEY_LOCAL_MACHINE, (source + "\\level1\\empty key").c_str()), VNINTRFC_SUCCESS);

    // Into another hive, onto a destination that already holds values of its own.
    WriteRaw(HKEY_CURRENT_USER, dest, "kept", REG_SZ, "mine", 5);
    // The source has an "sz" too, and the copy must replace this one, while "kept" exists only
    // here and must remain.
    WriteRaw(HKEY_CURRENT_USER, dest, "sz", REG_SZ, "old", 4);
    ASSERT_EQ(VNCopyRegistryKey(HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, source.c_str(), dest.c_str()),
              VNINTRFC_SUCCESS);

    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, dest, "kept"), (vntest::RawValue{REG_SZ, {'m', 'i', 'n', 'e', 0}}));
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, dest, "sz"), ReadRaw(HKEY_LOCAL_MACHINE, source, "sz"));
    // Once "kept" has been checked it is removed, because it is the one thing the source lacks and
    // the dumps are compared next.
    ASSERT_EQ(VNDeleteRegistryValueName(HKEY_CURRENT_USER, dest.c_str(), "kept"), VNINTRFC_SUCCESS);
    const std::string copied = DumpTree(HKEY_CURRENT_USER, dest);
    EXPECT_EQ(copied, DumpTree(HKEY_LOCAL_MACHINE, source));
    // Equal dumps alone would also pass if both lacked the same items or both were missing, so two
    // entries are looked for by name. The qword 0x1122334455667788 is stored low byte first and
    // appears as 88 77 and so on.
    EXPECT_NE(copied.find("[empty key]"), std::string::npos);
    EXPECT_NE(copied.find("'qword' type 11: 88 77 66 55 44 33 22 11"), std::string::npos);
}

// A copy whose destination lies inside its source could keep meeting the keys it has just written,
// so the call must refuse before writing.
TEST_F(RegistryFunctions, CopyingATreeIntoItselfIsRefusedAndWritesNothing) {
    const std::string a = std::string(kScratch) + "\\A";
    WriteRaw(HKEY_CURRENT_USER, a, "v", REG_SZ, "x", 2);
    WriteRaw(HKEY_CURRENT_USER, a + "\\Child", "w", REG_SZ, "y", 2);
    const std::string before = DumpTree(HKEY_CURRENT_USER, kScratch);
    const std::string classes = "SOFTWARE\\Classes\\Infoglean Tests";
    struct Case {
        const char* what;
        HKEY source_root;
        const char* source;
        HKEY dest_root;
        std::string dest;
    };
    // Registry names ignore case, so the respelled row with its trailing backslash still lies
    // below the source. An empty or null source means the whole hive, which contains every
    // destination in it. HKEY_CLASSES_ROOT shows the machine's SOFTWARE\\Classes, so the last row
    // is an overlap although the two roots differ. Its source is not created here: a missing
    // source would give a registry failure, so the expected result has to come from comparing the
    // paths.
    const Case cases[] = {
        {"onto itself", HKEY_CURRENT_USER, a.c_str(), HKEY_CURRENT_USER, a},
        {"into a new subkey", HKEY_CURRENT_USER, a.c_str(), HKEY_CURRENT_USER, a + "\\B"},
        {"into an existing subkey", HKEY_CURRENT_USER, a.c_str(), HKEY_CURRENT_USER, a + "\\Child\\B"},
        {"spelled otherwise", HKEY_CURRENT_USER, a.c_str(), HKEY_CURRENT_USER, "software\\INFOGLEAN tests\\a\\B\\"},
        {"the whole hive", HKEY_CURRENT_USER, "", HKEY_CURRENT_USER, a + "\\B"},
        {"the whole hive, as null", HKEY_CURRENT_USER, nullptr, HKEY_CURRENT_USER, a + "\\B"},
        {"classes root into the machine's classes key", HKEY_CLASSES_ROOT, "Infoglean Tests\\A", HKEY_LOCAL_MACHINE,
         classes + "\\A\\B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The call takes both roots first and then both paths, unlike the order of the fields in
        // the table.
        EXPECT_EQ(VNCopyRegistryKey(c.source_root, c.dest_root, c.source, c.dest.c_str()), VNINTRFC_INVALID_PARAMETER);
        EXPECT_EQ(DumpTree(HKEY_CURRENT_USER, kScratch), before);
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, classes));
    }

    // A name that only begins like the source, and the source's own parent, are no part of it.
    EXPECT_EQ(VNCopyRegistryKey(HKEY_CURRENT_USER, HKEY_CURRENT_USER, a.c_str(), (a + "B").c_str()), VNINTRFC_SUCCESS);
    // The copy went to "AB", a sibling of "A" that merely shares its first letter.
    EXPECT_EQ(DumpTree(HKEY_CURRENT_USER, a + "B"), DumpTree(HKEY_CURRENT_USER, a));
    // Copying into the parent merges the contents of "A" beside "A" itself, so "Child" turns up
    // directly below the scratch key.
    EXPECT_EQ(VNCopyRegistryKey(HKEY_CURRENT_USER, HKEY_CURRENT_USER, a.c_str(), kScratch), VNINTRFC_SUCCESS);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, std::string(kScratch) + "\\Child"));
}

TEST_F(RegistryFunctions, CopyingFromAMissingSourceLeavesAnEmptyDestination) {
    const std::string dest = std::string(kScratch) + "\\dest";
    EXPECT_EQ(VNCopyRegistryKey(HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE, "SOFTWARE\\No Such Key", dest.c_str()),
              VNINTRFC_REGISTRY_FAILURE);
    // The destination is created even though the call fails, so its existence does not show that a
    // copy succeeded.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, dest));
    // An empty string means an existing key without content; a missing key would dump as
    // "(missing)".
    EXPECT_EQ(DumpTree(HKEY_LOCAL_MACHINE, dest), "");
}

TEST_F(RegistryFunctions, GuidsBecomeBracedUpperCaseKeyNames) {
    // Letters in every field make the upper case visible, and differing bytes show any change of
    // order.
    const GUID guid = {0x0a1b2c3d, 0x4e5f, 0x6a7b, {0x8c, 0x9d, 0xae, 0xbf, 0xc0, 0xd1, 0xe2, 0xf3}};
    struct Case {
        const GUID* guid;
        DWORD capacity;
        const char* expected;
    };
    // The full text is 38 characters, so 39 is the smallest capacity that holds it all. A capacity
    // of 10 keeps nine characters, the brace and the first eight digits, and a capacity of 1
    // leaves room for the terminator alone.
    const Case cases[] = {
        {&GUID_NULL, 39, "{00000000-0000-0000-0000-000000000000}"},
        {&guid, 39, "{0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3}"},
        {&guid, 64, "{0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3}"},
        // A short buffer is never left without its terminator.
        {&guid, 10, "{0A1B2C3D"},
        {&guid, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // Larger than the largest capacity in the table, so the byte just past the capacity can be
        // checked in every row.
        char buffer[80];
        std::memset(buffer, 'x', sizeof buffer);
        // Cutting the text counts as success here, unlike the string reads, which report a buffer
        // that is too small.
        EXPECT_EQ(VNConvertCLSIDToString(*c.guid, buffer, c.capacity), VNINTRFC_SUCCESS);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[c.capacity], 'x');
    }
    // The tests build their expected paths with this helper, so it has to give the same form as
    // the library.
    EXPECT_EQ(vntest::KeyName(guid), "{0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3}");
    EXPECT_EQ(VNConvertCLSIDToString(guid, nullptr, 39), VNINTRFC_INVALID_PARAMETER);
}

#ifndef _WIN32
// Denied writes need the stand-in registry's administrative calls; Windows has no such calls.
TEST_F(RegistryFunctions, RefusedChangesAreAccessDenied) {
    const std::string locked = std::string(kScratch) + "\\locked";
    const std::string tree = std::string(kScratch) + "\\tree";
    const std::string source = std::string(kScratch) + "\\source";
    struct Case {
        const char* what;
        std::string protect;  // the key made read-only before the call
        // A plain function pointer: the lambdas capture nothing and get the three paths as
        // arguments.
        tagVNINTRFCRESULT (*call)(const std::string& locked, const std::string& tree, const std::string& source);
    };
    const Case cases[] = {
        {"string write", locked,
         [](const std::string& l, const std::string&, const std::string&) {
             return VNSetRegistryStringValueData(HKEY_LOCAL_MACHINE, l.c_str(), "v", "x");
         }},
        {"key below", locked,
         [](const std::string& l, const std::string&, const std::string&) {
             return VNAddRegistryKey(HKEY_LOCAL_MACHINE, (l + "\\child").c_str());
         }},
        {"value deletion", locked,
         [](const std::string& l, const std::string&, const std::string&) {
             return VNDeleteRegistryValueName(HKEY_LOCAL_MACHINE, l.c_str(), "present");
         }},
        {"deep key in a deleted tree", tree + "\\a\\b",
         [](const std::string&, const std::string& t, const std::string&) {
             // The deletion starts at an unprotected key and meets the read-only one two levels
             // down, so the refusal has to travel back up to the caller.
             return VNDeleteRegistryKey(HKEY_LOCAL_MACHINE, t.c_str());
         }},
        {"copy onto a protected key", locked,
         [](const std::string& l, const std::string&, const std::string& s) {
             return VNCopyRegistryKey(HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE, s.c_str(), l.c_str());
         }},
        {"copy onto a protected subkey", tree + "\\a",
         [](const std::string&, const std::string& t, const std::string& s) {
             // The top of the destination is writable. The source's own subkey "a" leads the copy
             // into the protected one, so the refusal comes one level down.
             return VNCopyRegistryKey(HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE, s.c_str(), t.c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round builds all three trees afresh, because the previous round ended by deleting
        // the scratch key. This must come before the protection, which would refuse these writes.
        ASSERT_EQ(VNSetRegistryStringValueData(HKEY_LOCAL_MACHINE, locked.c_str(), "present", "p"), VNINTRFC_SUCCESS);
        ASSERT_EQ(VNSetRegistryStringValueData(HKEY_LOCAL_MACHINE, (tree + "\\a\\b\\c").c_str(), "v", "t"),
                  VNINTRFC_SUCCESS);
        ASSERT_EQ(VNSetRegistryStringValueData(HKEY_LOCAL_MACHINE, (source + "\\a").c_str(), "v", "s"),
                  VNINTRFC_SUCCESS);
        const std::string before = DumpTree(HKEY_LOCAL_MACHINE, c.protect);
        ASSERT_EQ(platform::protect_registry_key(HKEY_LOCAL_MACHINE, c.protect.c_str(), true), ERROR_SUCCESS);
        // An EXPECT and not an ASSERT, so that a wrong result still reaches the lines that lift
        // the protection and clean up.
        EXPECT_EQ(c.call(locked, tree, source), VNINTRFC_ACCESS_DENIED);
        EXPECT_EQ(DumpTree(HKEY_LOCAL_MACHINE, c.protect), before);
        // Lifted before the clean-up, since deleting a tree with a protected key inside is itself
        // denied.
        ASSERT_EQ(platform::protect_registry_key(HKEY_LOCAL_MACHINE, c.protect.c_str(), false), ERROR_SUCCESS);
        ASSERT_EQ(VNDeleteRegistryKey(HKEY_LOCAL_MACHINE, kScratch), VNINTRFC_SUCCESS);
    }
}
#endif

}  // namespace
