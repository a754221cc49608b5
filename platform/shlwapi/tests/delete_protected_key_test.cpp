#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>

#include "advapi32/registry_admin.h"
#include "scratch_keys.h"

namespace {

using namespace shlwapi_tests;

TEST(ShellDeleteKey, StopsAtAProtectedKey) {
    RegCloseKey(make("Guarded\\Inner\\Locked"));
    ASSERT_EQ(platform::protect_registry_key(HKEY_CURRENT_USER, "Guarded\\Inner\\Locked", true), ERROR_SUCCESS);
    EXPECT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Guarded"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(exists("Guarded\\Inner\\Locked"));
}

}  // namespace
