#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "registry_test_util.h"
#include "wine.h"

namespace {

using regtest::Key;

std::vector<std::string> subkey_names(HKEY key) {
    std::vector<std::string> out;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD cch = sizeof name;
        LSTATUS st = RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (st == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(st, ERROR_SUCCESS);
        if (st != ERROR_SUCCESS) break;
        EXPECT_EQ(cch, std::string(name).size());
        out.emplace_back(name);
    }
    return out;
}

TEST(RegistryKeys, CreateReportsDispositionAndNamesIgnoreCase) {
    Key a, b, c;
    DWORD disposition = 0;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Software\\Disposition\\Deep", a, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "SOFTWARE\\disposition\\DEEP\\", b, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    ASSERT_EQ(regtest::set_string(a, "Shared", "one"), ERROR_SUCCESS);
    EXPECT_EQ(regtest::get_string(b, "SHARED"), "one") << "both handles name one key";

    // The name stays as first created, whatever case later calls use.
    ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "software\\DISPOSITION", c), ERROR_SUCCESS);
    EXPECT_EQ(subkey_names(c), std::vector<std::string>{"Deep"});
}

TEST(RegistryKeys, ClassesRootIsTheMachineClassesKey) {
    Key via_classes, via_machine;
    ASSERT_EQ(regtest::create(HKEY_CLASSES_ROOT, "CLSID\\{Probe}", via_classes), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_string(via_classes, nullptr, "probe"), ERROR_SUCCESS);
    ASSERT_EQ(regtest::open(HKEY_LOCAL_MACHINE, "Software\\Classes\\clsid\\{PROBE}", via_machine), ERROR_SUCCESS);
    EXPECT_EQ(regtest::get_string(via_machine, ""), "probe");

    Key user;
    EXPECT_EQ(regtest::open(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{Probe}", user), ERROR_FILE_NOT_FOUND)
        << "the user's hive is a separate tree";
}

TEST(RegistryKeys, PathAndArgumentErrors) {
    const std::string long_name(256, 'k');
    const std::string longest_name(255, 'k');
    // Where Wine departs from Windows: it makes keys whose names are longer than the documented
    // 255 characters, takes an empty name between two backslashes as no name at all, and takes a
    // null subkey name, which RegCreateKeyEx's documentation says "cannot be NULL".
    const bool wine = testsupport::running_on_wine();
    auto on_wine = [wine](long there, long here) { return static_cast<LSTATUS>(wine ? there : here); };
    struct Case {
        const char* what;
        HKEY root;
        const char* path;
        bool null_result;
        LSTATUS create_expected;
        LSTATUS open_expected;
        bool stand_in_only = false;
    } cases[] = {
        {"missing key", HKEY_CURRENT_USER, "Errors\\Missing\\Below", false, ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
        {"leading backslash", HKEY_CURRENT_USER, "\\Errors", false, ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME},
        {"empty component", HKEY_CURRENT_USER, "Errors\\\\Inner", false, on_wine(ERROR_SUCCESS, ERROR_BAD_PATHNAME),
         on_wine(ERROR_FILE_NOT_FOUND, ERROR_BAD_PATHNAME)},
        {"256-character name", HKEY_CURRENT_USER, long_name.c_str(), false, on_wine(ERROR_SUCCESS, ERROR_INVALID_PARAMETER),
         on_wine(ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER)},
        {"255-character name", HKEY_CURRENT_USER, longest_name.c_str(), false, ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
        {"null result pointer", HKEY_CURRENT_USER, "Errors", true, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        // This platform has no HKEY_USERS; Windows has.
        {"unknown predefined key", HKEY_USERS, "Errors", false, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE, true},
        {"made-up handle", reinterpret_cast<HKEY>(0x7777000), "Errors", false, ERROR_INVALID_HANDLE,
         ERROR_INVALID_HANDLE},
        {"null handle", nullptr, "Errors", false, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Wine's RegOpenKeyExA writes through a null result pointer (a page fault).
        if (wine && c.null_result) continue;
#ifdef _WIN32
        if (c.stand_in_only) continue;
#endif
        Key opened;
        EXPECT_EQ(RegOpenKeyExA(c.root, c.path, 0, KEY_READ, c.null_result ? nullptr : opened.out()), c.open_expected);
        Key created;
        EXPECT_EQ(RegCreateKeyExA(c.root, c.path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  c.null_result ? nullptr : created.out(), nullptr),
                  c.create_expected);
        EXPECT_EQ(created.get() != nullptr, c.create_expected == ERROR_SUCCESS);
        if (c.create_expected == ERROR_SUCCESS) {
            EXPECT_EQ(regtest::open(c.root, c.path, opened), ERROR_SUCCESS);
        }
    }
    Key k;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0, KEY_READ, nullptr, k.out(), nullptr),
              on_wine(ERROR_SUCCESS, ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
}

TEST(RegistryKeys, ClosedHandleIsInvalidEverywhere) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Closed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    char name[16];
    DWORD cch = sizeof name, size = 0;
    Key sub;
    EXPECT_EQ(regtest::open(key, "x", sub), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(regtest::set_string(key, "v", "x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS) << "closing a predefined key is harmless";
    Key still;
    EXPECT_EQ(regtest::open(HKEY_CURRENT_USER, "Closed", still), ERROR_SUCCESS);
}

TEST(RegistryKeys, DeleteRefusesSubkeysAndStaleHandlesSayDeleted) {
    Key parent, child, reader;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Del\\Parent", parent), ERROR_SUCCESS);
    ASSERT_EQ(regtest::create(parent, "Child", child), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_string(parent, "v", "kept"), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Del\\Parent"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(regtest::get_string(parent, "v"), "kept") << "a refused deletion changes nothing";
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Del\\Parent\\Nothing"), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "DEL\\PARENT\\CHILD", reader), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(parent, "child"), ERROR_SUCCESS);
    DWORD size = 0;
    char name[16];
    DWORD cch = sizeof name;
    Key below;
    EXPECT_EQ(RegQueryValueExA(reader, "v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(regtest::set_string(child, "v", "x"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyExA(reader, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(regtest::create(child, "Below", below), ERROR_KEY_DELETED);

    // A key made again under the same name is a new key: the old handles stay stale.
    Key again;
    ASSERT_EQ(regtest::create(parent, "Child", again), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(reader, "v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(reader.get()), ERROR_SUCCESS) << "a stale handle still closes";
    *reader.out() = nullptr;

    ASSERT_EQ(RegDeleteKeyA(parent, "Child"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(parent, ""), ERROR_SUCCESS) << "an empty name deletes the handle's own key";
    Key gone;
    EXPECT_EQ(regtest::open(HKEY_CURRENT_USER, "Del\\Parent", gone), ERROR_FILE_NOT_FOUND);

    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT})
        EXPECT_EQ(RegDeleteKeyA(root, ""), ERROR_ACCESS_DENIED) << "a hive's fixed keys stay";
}

TEST(RegistryKeys, HandleRightsLimitWhatItDoes) {
    Key setup;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Rights", setup), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_string(setup, "v", "data"), ERROR_SUCCESS);
    struct Case {
        REGSAM access;
        bool can_query, can_set, can_create, can_enumerate;
    } cases[] = {
        // Creation follows the key's protection, not the handle's rights.
        {KEY_READ, true, false, true, true},
        {KEY_WRITE, false, true, true, false},
        {KEY_QUERY_VALUE, true, false, true, false},
        {KEY_SET_VALUE, false, true, true, false},
        {KEY_CREATE_SUB_KEY, false, false, true, false},
        {KEY_ENUMERATE_SUB_KEYS, false, false, true, true},
        {KEY_ALL_ACCESS, true, true, true, true},
    };
    auto code = [](bool allowed) { return allowed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED; };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "access 0x" << std::hex << c.access);
        Key key;
        ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "Rights", key, c.access), ERROR_SUCCESS);
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), code(c.can_query));
        EXPECT_EQ(regtest::set_string(key, "v", "data"), code(c.can_set));
        EXPECT_EQ(RegDeleteValueA(key, "absent"), c.can_set ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        Key sub;
        EXPECT_EQ(regtest::create(key, "NewSub", sub), code(c.can_create));
        char name[32];
        DWORD cch = sizeof name;
        LSTATUS enum_st = RegEnumKeyExA(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(enum_st == ERROR_ACCESS_DENIED, !c.can_enumerate);
        sub.reset();
        RegDeleteKeyA(setup, "NewSub");
    }
    Key reader, existing;
    ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "Rights", reader, KEY_READ), ERROR_SUCCESS);
    ASSERT_EQ(regtest::create(setup, "Existing", existing), ERROR_SUCCESS);
    Key opened;
    EXPECT_EQ(regtest::create(reader, "Existing", opened), ERROR_SUCCESS)
        << "creating what exists only opens it, which a read handle may do";
}

TEST(RegistryKeys, NoKeyIsCreatedDeeperThan512Levels) {
    // "Depth" is one level; each "k" below it adds one. The chain is made one level per call, from
    // the handle of the level above (one call may make at most 32 levels).
    std::vector<Key> chain(512);
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Depth", chain[0]), ERROR_SUCCESS);
    for (size_t level = 1; level < chain.size(); ++level)
        ASSERT_EQ(regtest::create(chain[level - 1], "k", chain[level]), ERROR_SUCCESS) << "level " << level + 1;
    Key too_deep;
    if (testsupport::running_on_wine()) {
        // Wine makes a 513th level, past the documented "A registry tree can be 512 levels deep".
        EXPECT_EQ(regtest::create(chain[511], "k", too_deep), ERROR_SUCCESS);
        too_deep.reset();
        ASSERT_EQ(RegDeleteKeyA(chain[511], "k"), ERROR_SUCCESS);
    } else {
        EXPECT_EQ(regtest::create(chain[511], "k", too_deep), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(regtest::create(chain[500], "k\\k\\k\\k\\k\\k\\k\\k\\k\\k\\k\\k\\k\\k\\k\\k", too_deep),
                  ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegOpenKeyExA(chain[511], "k", 0, KEY_READ, too_deep.out()), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(RegOpenKeyExA(chain[500], "k\\k\\k\\k\\k\\k\\k\\k\\k\\k\\k\\k", 0, KEY_READ, too_deep.out()),
                  ERROR_FILE_NOT_FOUND)
            << "a refused creation makes no level of the path";
    }
    // What is as deep as allowed still opens.
    Key reopened;
    DWORD disposition = 0;
    EXPECT_EQ(regtest::create(chain[510], "k", reopened, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    reopened.reset();
    for (size_t level = chain.size() - 1; level >= 1; --level) {
        chain[level].reset();
        ASSERT_EQ(RegDeleteKeyA(chain[level - 1], "k"), ERROR_SUCCESS) << "level " << level + 1;
    }
    chain[0].reset();
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Depth"), ERROR_SUCCESS);
}

TEST(RegistryKeys, SubkeysEnumerateSortedIgnoringCaseWithSizeRules) {
    Key parent;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Enum", parent), ERROR_SUCCESS);
    for (const char* name : {"delta", "Bravo", "_under", "alpha", "CHARLIE", "Alpha2"}) {
        Key k;
        ASSERT_EQ(regtest::create(parent, name, k), ERROR_SUCCESS);
    }
    Key k;
    ASSERT_EQ(regtest::create(parent, "ALPHA", k), ERROR_SUCCESS) << "same key in another case";
    // Windows documents no order for subkeys. Ours come sorted comparing names upper-cased, as the
    // NT registry keeps them, so '_' comes after letters; Wine compares them lower-cased.
    std::vector<std::string> sorted = {"alpha", "Alpha2", "Bravo", "CHARLIE", "delta", "_under"};
    if (testsupport::running_on_wine()) std::rotate(sorted.begin(), sorted.end() - 1, sorted.end());
    EXPECT_EQ(subkey_names(parent), sorted);

    const DWORD first = static_cast<DWORD>(sorted.front().size()), last = static_cast<DWORD>(sorted.back().size());
    struct Case {
        DWORD index, buffer;
        LSTATUS expected;
        DWORD cch_after;
    } cases[] = {
        {0, first + 1, ERROR_SUCCESS, first},  // the name and its terminator fit exactly
        {0, first, ERROR_MORE_DATA, first},    // no room for the terminator
        {5, last + 1, ERROR_SUCCESS, last},    // the last one
        {6, 64, ERROR_NO_MORE_ITEMS, 64},
        {1000, 64, ERROR_NO_MORE_ITEMS, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " buffer " << c.buffer);
        char name[64];
        DWORD cch = c.buffer;
        EXPECT_EQ(RegEnumKeyExA(parent, c.index, name, &cch, nullptr, nullptr, nullptr, nullptr), c.expected);
        EXPECT_EQ(cch, c.cch_after);
    }
    // Wine writes through a null name buffer (a page fault) instead of refusing it.
    if (!testsupport::running_on_wine()) {
        DWORD cch = 8;
        char name[8];
        EXPECT_EQ(RegEnumKeyExA(parent, 0, nullptr, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegEnumKeyExA(parent, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    }

    // Enumeration sees a change made between two calls.
    ASSERT_EQ(RegDeleteKeyA(parent, "alpha"), ERROR_SUCCESS);
    sorted.erase(std::find(sorted.begin(), sorted.end(), "alpha"));
    EXPECT_EQ(subkey_names(parent), sorted);
}

TEST(RegistryKeys, QueryInfoReportsCountsAndLongestAsTheyAreNow) {
    Key key;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Info", key), ERROR_SUCCESS);
    auto info = [&](DWORD (&out)[5]) {
        return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &out[0], &out[1], nullptr, &out[2], &out[3], &out[4],
                                nullptr, nullptr);
    };
    DWORD got[5];
    ASSERT_EQ(info(got), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<DWORD>(got, got + 5), (std::vector<DWORD>{0, 0, 0, 0, 0}));

    Key a, b;
    ASSERT_EQ(regtest::create(key, "Sub", a), ERROR_SUCCESS);
    ASSERT_EQ(regtest::create(key, "LongerSubkey", b), ERROR_SUCCESS);
    // Binary data: Wine counts a string's data as the UTF-16 it keeps, twice what an ANSI caller gets.
    ASSERT_EQ(RegSetValueExA(key, "short", 0, REG_BINARY, reinterpret_cast<const BYTE*>("0123456789"), 10),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "a-longer-name", 0, REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1), ERROR_SUCCESS);
    ASSERT_EQ(info(got), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<DWORD>(got, got + 5), (std::vector<DWORD>{2, 12, 2, 13, 10}));

    ASSERT_EQ(RegDeleteValueA(key, "short"), ERROR_SUCCESS);
    b.reset();
    ASSERT_EQ(RegDeleteKeyA(key, "LongerSubkey"), ERROR_SUCCESS);
    ASSERT_EQ(info(got), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<DWORD>(got, got + 5), (std::vector<DWORD>{1, 3, 1, 13, 1}));

    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_NE(written.dwHighDateTime, 0u) << "a last write time after 1601";
    // lpReserved "must be NULL"; Wine does not check it.
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, &reserved, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              testsupport::running_on_wine() ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
}

TEST(RegistryKeys, FlushKeepsWhatWasWritten) {
    Key key;
    ASSERT_EQ(regtest::create(HKEY_LOCAL_MACHINE, "Software\\Flush", key), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_string(key, "v", "flushed"), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(regtest::get_string(key, "v"), "flushed");
}

}  // namespace
