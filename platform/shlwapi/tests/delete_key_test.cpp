#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>

#include <string>

#include "advapi32/registry_admin.h"

namespace {

HKEY make(const char* path) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
}

bool exists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

TEST(ShellDeleteKey, DeletesAWholeTree) {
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
    EXPECT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
}

TEST(ShellDeleteKey, StopsAtAProtectedKey) {
    RegCloseKey(make("Guarded\\Inner\\Locked"));
    ASSERT_EQ(platform::protect_registry_key(HKEY_CURRENT_USER, "Guarded\\Inner\\Locked", true), ERROR_SUCCESS);
    EXPECT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Guarded"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(exists("Guarded\\Inner\\Locked"));
}

TEST(ShellDeleteEmptyKey, DeletesOnlyWhatHoldsNothing) {
    HKEY with_value = make("Empty\\WithValue");
    ASSERT_EQ(RegSetValueExA(with_value, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 0), ERROR_SUCCESS)
        << "even an empty default value is something kept there";
    RegCloseKey(make("Empty\\WithChild\\Child"));
    RegCloseKey(make("Empty\\Bare"));
    struct Case {
        const char* path;
        LSTATUS expected;
        bool gone;
    } cases[] = {
        {"Empty\\WithValue", ERROR_DIR_NOT_EMPTY, false},
        {"Empty\\WithChild", ERROR_DIR_NOT_EMPTY, false},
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
    EXPECT_EQ(SHDeleteEmptyKeyA(child, nullptr), ERROR_SUCCESS);
    EXPECT_FALSE(exists("Empty\\WithChild\\Child"));
    RegCloseKey(child);
    RegCloseKey(with_value);
    EXPECT_EQ(SHDeleteEmptyKeyA(HKEY_CURRENT_USER, nullptr), ERROR_ACCESS_DENIED) << "a hive's root stays";
}

}  // namespace
