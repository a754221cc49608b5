#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel32/prefix.h"
#include "temp_prefix.h"

namespace {

TEST(Prefix, DrivePathsLandInThePrefix) {
    const std::string& prefix = testsupport::test_prefix();
    EXPECT_EQ(platform::prefix_dir(), prefix);
    EXPECT_EQ(platform::native_path("C:\\VNMeasureTiming.ini"), prefix + "/drive_c/VNMeasureTiming.ini");
    EXPECT_EQ(platform::native_path("d:/x/y.ini"), prefix + "/drive_d/x/y.ini");
    EXPECT_EQ(platform::native_path("/opt/x/comp.so"), "/opt/x/comp.so");
    EXPECT_EQ(platform::native_path("sub\\comp.so"), "sub/comp.so");
}

// A POSIX name may hold a '\': what exists under its own name is not taken for a path of folders.
TEST(Prefix, ABackslashInAnExistingPosixNameStays) {
    testsupport::TempDir dir("prefix-backslash");
    const std::string named = dir.file("back\\slash.wav");
    std::FILE* f = std::fopen(named.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(platform::native_path(named), named);
    EXPECT_EQ(platform::native_path(dir.file("not\\there.wav")), dir.file("not/there.wav"));
    EXPECT_EQ(platform::native_path("C:\\back\\slash.wav"), testsupport::test_prefix() + "/drive_c/back/slash.wav");
}

TEST(Prefix, DefaultFollowsXdgDataHome) {
    std::string saved = platform::prefix_dir();
    unsetenv("INFOGLEAN_PREFIX");
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    EXPECT_EQ(platform::prefix_dir(), "/xdg/data/infoglean");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(platform::prefix_dir(), "/home/someone/.local/share/infoglean");
    setenv("INFOGLEAN_PREFIX", saved.c_str(), 1);
}

}  // namespace
