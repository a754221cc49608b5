// The keys these tests make, removed before the tests run: on the stand-in platform every test
// process has a fresh prefix, but Wine's registry keeps what an earlier run left. Only in Wine's
// prefix, which is the build's own, never in a registry someone lives in.
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>

#include <string>

#include "wine.h"

namespace {

class ScratchKeys : public testing::Environment {
public:
    void SetUp() override {
        if (!testsupport::running_on_wine()) return;
        const std::string longest_name(255, 'k'), long_name(256, 'k');
        for (const char* path : {"Closed", "Del", "Depth", "Enum", "Errors", "Info", "Rights", "Values",
                                 "Software\\Disposition", longest_name.c_str(), long_name.c_str()})
            SHDeleteKeyA(HKEY_CURRENT_USER, path);
        for (const char* path : {"Software\\Flush", "Software\\Classes\\CLSID\\{Probe}"})
            SHDeleteKeyA(HKEY_LOCAL_MACHINE, path);
    }
};

[[maybe_unused]] testing::Environment* const g_scratch = testing::AddGlobalTestEnvironment(new ScratchKeys);

}  // namespace
