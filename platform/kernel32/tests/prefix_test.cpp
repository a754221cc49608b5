#include <gtest/gtest.h>
#include <windows.h>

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
