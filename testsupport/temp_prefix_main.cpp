// Every test process gets its own empty prefix, set before the platform is first used, so tests
// never see the user's registry or each other's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "temp_prefix.h"

namespace testsupport {
namespace {
std::unique_ptr<TempDir> g_prefix;
std::string g_prefix_path;
}  // namespace

const std::string& test_prefix() { return g_prefix_path; }

}  // namespace testsupport

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    testsupport::g_prefix = std::make_unique<testsupport::TempDir>("infoglean-prefix");
    testsupport::g_prefix_path = testsupport::g_prefix->path();
    setenv("INFOGLEAN_PREFIX", testsupport::g_prefix_path.c_str(), 1);
    int rc = RUN_ALL_TESTS();
    testsupport::g_prefix.reset();
    return rc;
}
