/*
 * Tests the records that registration writes for a component: its name, file, shared count and
 * category entry. Most tests register through the library and inspect the raw keys, then
 * unregister and check which keys were pruned. Others cover enumeration of a category, friendly
 * names, the component's key path and bad arguments. Tests that need very long paths or protected
 * keys are built outside Windows only. The tests assume a registry without records at their start,
 * since several check that the whole branch is absent.
 */
#include <gtest/gtest.h>

#include <VNComponentLib.h>

#include <cstring>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include "advapi32/registry_admin.h"
#endif
#include "registry_fixture.h"
#include "temp_prefix.h"

namespace {

using vntest::ComponentKey;
using vntest::KeyExists;
using vntest::KeyName;
using vntest::kRoot;
using vntest::ReadRaw;
using vntest::RawValue;

// The digits rise from kFirst to kThird, so the key names sort in that order; the enumeration test
// depends on it.
const CLSID kFirst = {0x11111111, 0x1111, 0x1111, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}};
const CLSID kSecond = {0x22222222, 0x2222, 0x2222, {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22}};
const CLSID kThird = {0x33333333, 0x3333, 0x3333, {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33}};

constexpr char kCategory[] = "CATEGORY_Infogleaner";

// Builds the raw form of a stored string, in which the terminator is part of the data: "First" is
// six bytes.
RawValue Sz(const std::string& s) {
    RawValue v{REG_SZ, {s.begin(), s.end()}};
    v.bytes.push_back(0);
    return v;
}

// Copies the number in the machine's byte order. Comparing with it checks the type REG_DWORD as
// well as the value.
RawValue Dword(DWORD n) {
    RawValue v{REG_DWORD, std::vector<BYTE>(4)};
    std::memcpy(v.bytes.data(), &n, 4);
    return v;
}

// Supplies the running executable as the module to register, with its path and the names of
// category entries.
class ComponentRecords : public vntest::RegistryTest {
protected:
    // A null name yields the executable itself, a loaded module without a LoadLibraryA to pair.
    HINSTANCE Module() const { return GetModuleHandleA(nullptr); }
    std::string ModulePath() const {
        char path[MAX_PATH];
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        return path;
    }
    // Must match the path that the library composes, since the tests look for the entry by this
    // name.
    std::string CategoryEntry(const char* category, const CLSID& clsid) const {
        return std::string(kRoot) + "Category\\" + category + "\\" + KeyName(clsid);
    }
};

TEST_F(ComponentRecords, RegistrationWritesNameFileAndCategoryEntry) {
    ASSERT_EQ(VNRegisterServer(Module(), kFirst, "First", kCategory, nullptr, nullptr), VNINTRFC_SUCCESS);
    const std::string key = ComponentKey(kFirst);
    // The empty value name is the key's default value, which holds the friendly name.
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, key, ""), Sz("First"));
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, key, "File"), Sz(ModulePath()));
    // A plain registration is not counted, so there must be no value and not a zero.
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, key, "RefCount"));
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, CategoryEntry(kCategory, kFirst), ""), Sz("First"));

    // Registering again rewrites the record; unregistering removes it at once, with every key
    // above it that is left empty.
    ASSERT_EQ(VNRegisterServer(Module(), kFirst, "Renamed", nullptr, nullptr, nullptr), VNINTRFC_SUCCESS);
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, key, ""), Sz("Renamed"));
    ASSERT_EQ(VNUnregisterServer(kFirst, kCategory, nullptr, nullptr), VNINTRFC_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel Tech"));
    // Pruning has to stop below SOFTWARE.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE"));
}

TEST_F(ComponentRecords, SharedRegistrationsAreCountedInTheComponentKey) {
    const std::string key = ComponentKey(kFirst);
    // The first shared registration starts the count at 1 and the second raises it to 2.
    for (DWORD expected : {1u, 2u}) {
        ASSERT_EQ(VNRegisterServerEx(Module(), kFirst, "First", kCategory, nullptr, nullptr, TRUE), VNINTRFC_SUCCESS);
        EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, key, "RefCount"), Dword(expected));
    }
    std::string path = ModulePath();
    // A shared registration records the bare file name and not the full path. Without a separator,
    // npos + 1 is zero and the whole string would be compared.
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, key, "File"), Sz(path.substr(path.find_last_of("/\\") + 1)));
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, CategoryEntry(kCategory, kFirst), "RefCount"));
    // A plain registration in between leaves the count alone.
    ASSERT_EQ(VNRegisterServer(Module(), kFirst, "First", kCategory, nullptr, nullptr), VNINTRFC_SUCCESS);
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, key, "RefCount"), Dword(2));

    // Takes the count from 2 to 1; the record and its category entry must both survive.
    ASSERT_EQ(VNUnregisterServer(kFirst, kCategory, nullptr, nullptr), VNINTRFC_SUCCESS);
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, key, "RefCount"), Dword(1));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, CategoryEntry(kCategory, kFirst)));
    // The last reference goes, and the record goes with it.
    ASSERT_EQ(VNUnregisterServer(kFirst, kCategory, nullptr, nullptr), VNINTRFC_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel Tech"));
}

// The size decides, not the type: a value of exactly four bytes is a count, and shorter or longer
// ones are treated as absent.
TEST_F(ComponentRecords, AnyCountThatReadsAsFourBytesCounts) {
    const std::string key = ComponentKey(kFirst);
    const DWORD two = 2;
    const ULONGLONG wide = 2;
    struct Case {
        const char* what;
        DWORD type;
        const void* data;
        DWORD size;
        bool counts;
    };
    const Case cases[] = {
        {"a number", REG_DWORD, &two, 4, true},
        {"four binary bytes", REG_BINARY, &two, 4, true},
        {"four bytes of no type", REG_NONE, &two, 4, true},
        {"two binary bytes", REG_BINARY, &two, 2, false},
        {"eight bytes", REG_QWORD, &wide, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Unregistration: a count of 2 leaves the record with 1.
        ASSERT_EQ(VNRegisterServer(Module(), kFirst, "First", nullptr, nullptr, nullptr), VNINTRFC_SUCCESS);
        // Written after the registration, so the record is complete and only its count is unusual.
        vntest::WriteRaw(HKEY_LOCAL_MACHINE, key, "RefCount", c.type, c.data, c.size);
        ASSERT_EQ(VNUnregisterServer(kFirst, nullptr, nullptr, nullptr), VNINTRFC_SUCCESS);
        // The check for 1 includes the type, so a count found as binary must have been written
        // back as REG_DWORD. Without a usable count the record is removed at once.
        if (c.counts)
            EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, key, "RefCount"), Dword(1));
        else
            EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key));

        // Registration: a count of 2 becomes 3, anything else starts again from 1.
        ASSERT_EQ(VNRegisterServer(Module(), kFirst, "First", nullptr, nullptr, nullptr), VNINTRFC_SUCCESS);
        vntest::WriteRaw(HKEY_LOCAL_MACHINE, key, "RefCount", c.type, c.data, c.size);
        ASSERT_EQ(VNRegisterServerEx(Module(), kFirst, "First", nullptr, nullptr, nullptr, TRUE), VNINTRFC_SUCCESS);
        EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, key, "RefCount"), Dword(c.counts ? 3 : 1));
        // Clears the odd count before the next row.
        ASSERT_EQ(VNDeleteRegistryKey(HKEY_LOCAL_MACHINE, key.c_str()), VNINTRFC_SUCCESS);
    }
}

#ifndef _WIN32
// Windows' ANSI loader and CreateProcessA refuse paths beyond MAX_PATH, so this case needs the
// stand-in, which loads from any path.
TEST_F(ComponentRecords, AModuleWhosePathIsTooLongRegistersOnlyShared) {
    // A copy of a module in a folder whose path does not fit in MAX_PATH; its file name does.
    testsupport::TempDir root("vn-long-module");
    std::filesystem::path folder = root.path();
    while (folder.string().size() < MAX_PATH) folder /= std::string(40, 'd');
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "deep_component.so";
    std::filesystem::copy_file(TEST_COMPONENT_PATH, copy);
    HMODULE module = LoadLibraryA(copy.string().c_str());
    ASSERT_NE(nullptr, module);

    // A plain registration records the full path, which does not fit. It must be refused before a
    // key is written, as the next check shows.
    EXPECT_EQ(VNRegisterServer(module, kFirst, "First", kCategory, nullptr, nullptr), VNINTRFC_INVALID_PARAMETER);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel Tech"));
    // A shared registration records only the file name, so the long folder does not matter.
    ASSERT_EQ(VNRegisterServerEx(module, kFirst, "First", kCategory, nullptr, nullptr, TRUE), VNINTRFC_SUCCESS);
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, ComponentKey(kFirst), "File"), Sz("deep_component.so"));
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, ComponentKey(kFirst), "RefCount"), Dword(1));
    FreeLibrary(module);
}
#endif

TEST_F(ComponentRecords, UnregistrationPrunesOnlyWhatIsLeftEmpty) {
    // Two components share one category and the third has its own, so the categories empty at
    // different times.
    ASSERT_EQ(VNRegisterServer(Module(), kFirst, "First", kCategory, nullptr, nullptr), VNINTRFC_SUCCESS);
    ASSERT_EQ(VNRegisterServer(Module(), kSecond, "Second", kCategory, nullptr, nullptr), VNINTRFC_SUCCESS);
    ASSERT_EQ(VNRegisterServer(Module(), kThird, "Third", "OTHER", nullptr, nullptr), VNINTRFC_SUCCESS);
    // A neighbour under the same vendor key, which has to keep that key alive to the end.
    ASSERT_EQ(VNAddRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel Tech\\Another Product"), VNINTRFC_SUCCESS);

    const std::string categories = std::string(kRoot) + "Category";
    // The category loses its single entry and goes, while its parent still holds the other
    // category.
    ASSERT_EQ(VNUnregisterServer(kThird, "OTHER", nullptr, nullptr), VNINTRFC_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, categories + "\\OTHER"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, categories + "\\" + kCategory));

    // The second component is still listed, so nothing above the first one's entry may go.
    ASSERT_EQ(VNUnregisterServer(kFirst, kCategory, nullptr, nullptr), VNINTRFC_SUCCESS);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, categories + "\\" + kCategory));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, ComponentKey(kSecond)));

    // The last entry empties the category, then the key of categories and the root; pruning stops
    // at the vendor key because of the neighbour.
    ASSERT_EQ(VNUnregisterServer(kSecond, kCategory, nullptr, nullptr), VNINTRFC_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, categories));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kRoot));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel Tech\\Another Product"));
}

TEST_F(ComponentRecords, UnregistrationOfWhatIsNotThere) {
    // Listed under one category, unregistered under another: refused, nothing removed.
    ASSERT_EQ(VNRegisterServer(Module(), kFirst, "First", kCategory, nullptr, nullptr), VNINTRFC_SUCCESS);
    // The category entry is the first thing to be removed, so a missing one stops the call while
    // the record is still whole.
    EXPECT_EQ(VNUnregisterServer(kFirst, "UNLISTED", nullptr, nullptr), VNINTRFC_REGISTRY_FAILURE);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, ComponentKey(kFirst)));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, CategoryEntry(kCategory, kFirst)));

    // No record at all: success, and the empty keys above it stay.
    ASSERT_EQ(VNUnregisterServer(kFirst, kCategory, nullptr, nullptr), VNINTRFC_SUCCESS);
    // The removal above pruned the root too. It is made again, empty, to show that a call that
    // finds no record does not prune.
    ASSERT_EQ(VNAddRegistryKey(HKEY_LOCAL_MACHINE, kRoot), VNINTRFC_SUCCESS);
    EXPECT_EQ(VNUnregisterServer(kSecond, nullptr, nullptr, nullptr), VNINTRFC_SUCCESS);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kRoot));
}

TEST_F(ComponentRecords, BadArgumentsWriteNothing) {
    // Longer than a key path may be, so the path cannot be composed.
    const std::string long_category(1000, 'c');
    struct Case {
        const char* what;
        HINSTANCE module;
        const char* name;
        const char* category;
        tagVNINTRFCRESULT result;
    };
    // The null friendly name is the odd row: it is answered as a failed write and not as a bad
    // argument, yet it must leave no key either.
    const Case cases[] = {
        {"null module", nullptr, "n", nullptr, VNINTRFC_INVALID_PARAMETER},
        {"module that is not loaded", reinterpret_cast<HINSTANCE>(0x1234), "n", nullptr, VNINTRFC_INVALID_PARAMETER},
        {"empty category", GetModuleHandleA(nullptr), "n", "", VNINTRFC_INVALID_PARAMETER},
        {"category too long for a path", GetModuleHandleA(nullptr), "n", long_category.c_str(),
         VNINTRFC_INVALID_PARAMETER},
        {"null friendly name", GetModuleHandleA(nullptr), nullptr, kCategory, VNINTRFC_REGISTRY_FAILURE},
    };
    for (const Case& c : cases) {
        // Both modes must refuse alike, although they record the file differently.
        for (BOOL shared : {FALSE, TRUE}) {
            SCOPED_TRACE(testing::Message() << c.what << (shared ? ", shared" : ""));
            EXPECT_EQ(VNRegisterServerEx(c.module, kFirst, c.name, c.category, nullptr, nullptr, shared), c.result);
            // The whole branch must be absent, so no parent key may have been created before the
            // refusal.
            EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel Tech"));
        }
    }
    // A record has to exist here, or the refusals below could not show that it was left alone.
    ASSERT_EQ(VNRegisterServer(Module(), kFirst, "First", kCategory, nullptr, nullptr), VNINTRFC_SUCCESS);
    EXPECT_EQ(VNUnregisterServer(kFirst, "", nullptr, nullptr), VNINTRFC_INVALID_PARAMETER);
    EXPECT_EQ(VNUnregisterServer(kFirst, long_category.c_str(), nullptr, nullptr), VNINTRFC_INVALID_PARAMETER);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, CategoryEntry(kCategory, kFirst)));
}

TEST_F(ComponentRecords, EnumerationFillsAtMostTheCapacity) {
    // A marker: a category that does not exist must leave the count untouched.
    DWORD count = 99;
    EXPECT_EQ(VNEnumComponents(kCategory, nullptr, &count), VNINTRFC_NOT_FOUND);
    EXPECT_EQ(count, 99u);
    ASSERT_EQ(VNAddRegistryKey(HKEY_LOCAL_MACHINE, (std::string(kRoot) + "Category\\" + kCategory).c_str()),
              VNINTRFC_SUCCESS);
    // An existing category without entries is a success with zero, unlike a missing one.
    EXPECT_EQ(VNEnumComponents(kCategory, nullptr, &count), VNINTRFC_SUCCESS);
    EXPECT_EQ(count, 0u);

    // Registered out of order; listed in the registry's order of names.
    for (const CLSID* clsid : {&kThird, &kFirst, &kSecond})
        ASSERT_EQ(VNRegisterServer(Module(), *clsid, "c", kCategory, nullptr, nullptr), VNINTRFC_SUCCESS);
    count = 1;  // not read by a size query
    ASSERT_EQ(VNEnumComponents(kCategory, nullptr, &count), VNINTRFC_SUCCESS);
    EXPECT_EQ(count, 3u);

    GUID clsids[4] = {};
    const GUID marker = {0xdeadbeef, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    // Placed one past the capacity used next, to catch a write beyond it.
    clsids[2] = marker;
    // Room for 2 of 3 entries: the call succeeds with the first two by name and reports 2, so a
    // full array does not tell whether more exist.
    count = 2;
    ASSERT_EQ(VNEnumComponents(kCategory, clsids, &count), VNINTRFC_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(clsids[0], kFirst);
    EXPECT_EQ(clsids[1], kSecond);
    EXPECT_EQ(clsids[2], marker);
    // Room for 4 with 3 entries: the count comes back as the number filled.
    count = 4;
    ASSERT_EQ(VNEnumComponents(kCategory, clsids, &count), VNINTRFC_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(clsids[2], kThird);

    // A subkey that is no CLSID still takes its element ('~' sorts after the braces).
    ASSERT_EQ(VNAddRegistryKey(HKEY_LOCAL_MACHINE,
                               (std::string(kRoot) + "Category\\" + kCategory + "\\~not a clsid").c_str()),
              VNINTRFC_SUCCESS);
    // The marker shows that GUID_NULL is written to the element and not merely left there from the
    // initialization.
    clsids[3] = marker;
    count = 4;
    ASSERT_EQ(VNEnumComponents(kCategory, clsids, &count), VNINTRFC_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(clsids[3], GUID_NULL);

    // The three arguments are checked alike, though the category exists and could be read.
    EXPECT_EQ(VNEnumComponents(kCategory, clsids, nullptr), VNINTRFC_INVALID_PARAMETER);
    EXPECT_EQ(VNEnumComponents(nullptr, clsids, &count), VNINTRFC_INVALID_PARAMETER);
    EXPECT_EQ(VNEnumComponents("", clsids, &count), VNINTRFC_INVALID_PARAMETER);
}

TEST_F(ComponentRecords, FriendlyNamesReportTheirLengthPlusTwo) {
    ASSERT_EQ(VNRegisterServer(Module(), kFirst, "0123456789", nullptr, nullptr, nullptr), VNINTRFC_SUCCESS);
    struct Case {
        DWORD capacity;  // 0xFFFFFFFF: a size query
        tagVNINTRFCRESULT result;
        DWORD required;
    };
    // Ten characters are stored as 11 bytes, and the size reported is one more, 12. A buffer of 11
    // is already enough; with 10 the call fails and reports 12. The two successful reads leave the
    // 0xAAAA in place.
    const Case cases[] = {
        {0xFFFFFFFF, VNINTRFC_SUCCESS, 12},
        {12, VNINTRFC_SUCCESS, 0xAAAA},
        {11, VNINTRFC_SUCCESS, 0xAAAA},
        {10, VNINTRFC_BUFFER_TOO_SMALL, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        char buffer[32] = {};
        DWORD required = 0xAAAA;
        // The capacity 0xFFFFFFFF stands for a call with a null buffer and size zero.
        bool query = c.capacity == 0xFFFFFFFF;
        EXPECT_EQ(VNGetComponentFriendlyName(kFirst, query ? nullptr : buffer, query ? 0 : c.capacity, &required),
                  c.result);
        EXPECT_EQ(required, c.required);
        if (c.result == VNINTRFC_SUCCESS && !query) {
            EXPECT_STREQ(buffer, "0123456789");
        }
    }
    char buffer[32];
    DWORD required = 0;
    // The second component has no record yet, so its key cannot be opened.
    EXPECT_EQ(VNGetComponentFriendlyName(kSecond, buffer, sizeof buffer, &required), VNINTRFC_NOT_FOUND);
    DWORD number = 1;
    // A default value of another type is answered like a missing name, and not as a registry
    // failure.
    vntest::WriteRaw(HKEY_LOCAL_MACHINE, ComponentKey(kSecond), "", REG_DWORD, &number, 4);
    EXPECT_EQ(VNGetComponentFriendlyName(kSecond, buffer, sizeof buffer, &required), VNINTRFC_NOT_FOUND);
    EXPECT_EQ(VNGetComponentFriendlyName(kFirst, buffer, sizeof buffer, nullptr), VNINTRFC_INVALID_PARAMETER);
}

TEST_F(ComponentRecords, ComponentKeyPathIsGivenWithoutTouchingTheRegistry) {
    const std::string expected = ComponentKey(kFirst);
    // The length with one terminator. Key paths do not report the extra byte that friendly names
    // do.
    const DWORD n = static_cast<DWORD>(expected.size() + 1);
    char buffer[128];
    DWORD required = 0;
    ASSERT_EQ(VNQueryRegistrySubKeyNameForComponent(kFirst, nullptr, 0, &required), VNINTRFC_SUCCESS);
    EXPECT_EQ(required, n);
    required = 0;
    // One byte too few: the call fails and tells the full size, to retry with.
    EXPECT_EQ(VNQueryRegistrySubKeyNameForComponent(kFirst, buffer, n - 1, &required), VNINTRFC_BUFFER_TOO_SMALL);
    EXPECT_EQ(required, n);
    // A marker, since a delivered path must leave the size alone.
    required = 0xAAAA;
    ASSERT_EQ(VNQueryRegistrySubKeyNameForComponent(kFirst, buffer, n, &required), VNINTRFC_SUCCESS);
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(required, 0xAAAAu);
    // The name was composed without creating the key, and it was delivered although no such key
    // exists.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, expected));
    EXPECT_EQ(VNQueryRegistrySubKeyNameForComponent(kFirst, buffer, n, nullptr), VNINTRFC_INVALID_PARAMETER);
}

#ifndef _WIN32
// Denied writes need the stand-in registry's administrative calls; Windows has no such calls.
TEST_F(ComponentRecords, RefusedRecordChangesAreAccessDenied) {
    // The key has to exist before it can be protected.
    ASSERT_EQ(VNAddRegistryKey(HKEY_LOCAL_MACHINE, kRoot), VNINTRFC_SUCCESS);
    ASSERT_EQ(platform::protect_registry_key(HKEY_LOCAL_MACHINE, kRoot, true), ERROR_SUCCESS);
    // Access denied keeps a result of its own and is not folded into the registry failure.
    EXPECT_EQ(VNRegisterServer(Module(), kFirst, "First", kCategory, nullptr, nullptr), VNINTRFC_ACCESS_DENIED);
    const DWORD value = 1;
    EXPECT_EQ(VNSaveComponentPropertyValue(kFirst, "p", VNVALUETYPE_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              VNINTRFC_ACCESS_DENIED);
    // Lifted so that the registration below can write again.
    ASSERT_EQ(platform::protect_registry_key(HKEY_LOCAL_MACHINE, kRoot, false), ERROR_SUCCESS);

    // A record that cannot be deleted: its category entry is gone already, the record stays.
    ASSERT_EQ(VNRegisterServer(Module(), kFirst, "First", kCategory, nullptr, nullptr), VNINTRFC_SUCCESS);
    ASSERT_EQ(platform::protect_registry_key(HKEY_LOCAL_MACHINE, ComponentKey(kFirst).c_str(), true), ERROR_SUCCESS);
    // The entry is removed before the record, so a refusal at the second step leaves the component
    // recorded but no longer listed.
    EXPECT_EQ(VNUnregisterServer(kFirst, kCategory, nullptr, nullptr), VNINTRFC_ACCESS_DENIED);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, CategoryEntry(kCategory, kFirst)));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, ComponentKey(kFirst)));
    // Lifted so that the protection does not outlast the test.
    ASSERT_EQ(platform::protect_registry_key(HKEY_LOCAL_MACHINE, ComponentKey(kFirst).c_str(), false), ERROR_SUCCESS);
}
#endif

}  // namespace
