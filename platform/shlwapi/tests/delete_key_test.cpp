#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>

#include <string>

#include "scratch_keys.h"
#include "wine.h"

namespace {

using namespace shlwapi_tests;

TEST(ShellDeleteKey, DeletesAWholeTree) {
    if (testsupport::running_on_wine()) SHDeleteKeyA(HKEY_CURRENT_USER, "Tree");  // what an earlier run left
    for (const char* path : {"Tree\\Top\\A\\A1", "Tree\\Top\\A\\A2\\Deep", "Tree\\Top\\B", "Tree\\Sibling"}) {
        HKEY key = make(path);
        ASSERT_NE(key, nullptr) << path;
        ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 1), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    EXPECT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "tree\\TOP"), ERROR_SUCCESS);
    EXPECT_FALSE(exists("Tree\\Top"));
    EXPECT_TRUE(exists("Tree\\Sibling"));
    EXPECT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Tree\\Top"), ERROR_FILE_NOT_FOUND);

    // With no subkey name the handle's own key is emptied of subkeys and values, and stays.
    RegCloseKey(make("Tree\\Sibling\\Child\\Grandchild"));
    HKEY sibling = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Tree\\Sibling", 0, KEY_ALL_ACCESS, &sibling), ERROR_SUCCESS);
    EXPECT_EQ(SHDeleteKeyA(sibling, nullptr), ERROR_SUCCESS);
    DWORD subkeys = 99, values = 99;
    EXPECT_EQ(RegQueryInfoKeyA(sibling, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 0u);
    EXPECT_EQ(values, 0u);
    RegCloseKey(sibling);
    EXPECT_TRUE(exists("Tree\\Sibling"));
    // A hive's root stays, and all below it. Not tried on Wine, which empties the hive and answers
    // ERROR_SUCCESS.
    if (!testsupport::running_on_wine()) {
        EXPECT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, nullptr), ERROR_ACCESS_DENIED);
        EXPECT_TRUE(exists("Tree"));
    }
}

TEST(ShellDeleteEmptyKey, DeletesOnlyWhatHoldsNothing) {
    // Where Wine departs from the documentation ("does not delete a key if it contains any subkeys
    // or values"; pszSubKey is optional): it deletes a key whose only value is an empty default
    // value, and refuses a null subkey name. Any nonzero code may say a key is not empty.
    const bool wine = testsupport::running_on_wine();
    if (wine) SHDeleteKeyA(HKEY_CURRENT_USER, "Empty");  // what an earlier run left
    HKEY with_value = make("Empty\\WithValue");
    ASSERT_EQ(RegSetValueExA(with_value, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 0), ERROR_SUCCESS)
        << "even an empty default value is something kept there";
    RegCloseKey(make("Empty\\WithChild\\Child"));
    RegCloseKey(make("Empty\\Bare"));
    struct Case {
        const char* path;
        long expected;
        bool gone;
    } cases[] = {
        {"Empty\\WithValue", wine ? ERROR_SUCCESS : ERROR_DIR_NOT_EMPTY, wine},
        {"Empty\\WithChild", wine ? ERROR_KEY_HAS_CHILDREN : ERROR_DIR_NOT_EMPTY, false},
        {"Empty\\bare", ERROR_SUCCESS, true},
        {"Empty\\Missing", ERROR_FILE_NOT_FOUND, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SHDeleteEmptyKeyA(HKEY_CURRENT_USER, c.path), c.expected) << c.path;
        EXPECT_EQ(exists(c.path), !c.gone) << c.path;
    }
    // With no subkey name the handle's own key goes.
    HKEY child = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Empty\\WithChild\\Child", 0, KEY_READ, &child), ERROR_SUCCESS);
    EXPECT_EQ(SHDeleteEmptyKeyA(child, nullptr), wine ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS);
    EXPECT_EQ(exists("Empty\\WithChild\\Child"), wine);
    RegCloseKey(child);
    RegCloseKey(with_value);
    EXPECT_EQ(SHDeleteEmptyKeyA(HKEY_CURRENT_USER, nullptr), wine ? ERROR_KEY_HAS_CHILDREN : ERROR_ACCESS_DENIED)
        << "a hive's root stays";
}

}  // namespace
