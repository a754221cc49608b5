// Every test process gets its own empty prefix, set before the platform is first used, so tests
// never see the user's registry or each other's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#endif

#include "temp_prefix.h"

namespace testsupport {
namespace {
std::unique_ptr<TempDir> g_prefix;
std::string g_prefix_path;
}  // namespace

const std::string& test_prefix() { return g_prefix_path; }

std::string drive_c_file(const std::string& name) {
#ifdef _WIN32
    return "C:/" + name;
#else
    return g_prefix_path + "/drive_c/" + name;
#endif
}

}  // namespace testsupport

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    testsupport::g_prefix = std::make_unique<testsupport::TempDir>("infoglean-prefix");
    testsupport::g_prefix_path = testsupport::g_prefix->path();
#ifdef _WIN32
    // The real platform keeps its state where Windows does; the folder serves the tests' files.
    _putenv_s("INFOGLEAN_PREFIX", testsupport::g_prefix_path.c_str());
    // Wine's winmm loads its drivers at the first call, with nothing to keep two threads from doing
    // it at once: graphs built on several threads together (a first Connect enumerates the MIDI
    // renderers) then crash in its driver table (MMDRV_Install, strcmp of a null name). Asked once
    // here, before any thread, the drivers are loaded. Windows' winmm calls are thread-safe.
    midiOutGetNumDevs();
#else
    setenv("INFOGLEAN_PREFIX", testsupport::g_prefix_path.c_str(), 1);
#endif
    int rc = RUN_ALL_TESTS();
    testsupport::g_prefix.reset();
    return rc;
}
