// The page in a real browser: headless Chromium (found on PATH) driven by playwright-core from
// web/tests, installed from its lock file by `npm ci` into the build tree on first use, against
// `infoglean serve` on a library scanned from files made by ffmpeg.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "run_process.h"
#include "served_library.h"

namespace {

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= folders.size()) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = folders.substr(at, end - at) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return {};
}

// A file that can't be opened reads as an empty string, so on first use the missing copy of the
// lock differs from the source lock and the install goes ahead.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// playwright-core as the lock file pins it, in the build tree; again only when the lock changed.
std::string InstallPlaywright() {
    const std::string modules = WEB_TESTS_MODULES;
    const std::string lock = std::string(WEB_TESTS_SOURCE) + "/package-lock.json";
    std::filesystem::create_directories(modules);
    // The lock is copied before npm runs, so equal locks alone don't prove that an install
    // finished; the package's own file has to exist as well.
    if (ReadText(modules + "/package-lock.json") == ReadText(lock) &&
        std::filesystem::exists(modules + "/node_modules/playwright-core/package.json"))
        return modules;
    std::filesystem::copy_file(std::string(WEB_TESTS_SOURCE) + "/package.json", modules + "/package.json",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(lock, modules + "/package-lock.json", std::filesystem::copy_options::overwrite_existing);
    testsupport::ProcessResult ci =
        testsupport::run_process({FindOnPath("npm"), "ci", "--no-audit", "--no-fund", "--prefix", modules});
    if (ci.exit_code != 0) {
        // ASSERT macros need a void function, so the failure is recorded here and the empty string
        // tells the test to stop.
        ADD_FAILURE() << "npm ci of web/tests failed (the npm registry must be reachable once):\n" << ci.output;
        return {};
    }
    return modules;
}

TEST(ServeBrowser, LibraryTrackAndAlbumPagesInChromium) {
    const std::string node = FindOnPath("node"), chromium = FindOnPath("chromium");
    ASSERT_FALSE(node.empty()) << "node is not on PATH (scripts/install-deps installs it)";
    ASSERT_FALSE(chromium.empty()) << "chromium is not on PATH (scripts/install-deps installs it)";
    const std::string modules = InstallPlaywright();
    ASSERT_FALSE(modules.empty());

    // The library comes first because its constructor does the scan the server reads from.
    // Destruction runs in reverse, so the server has stopped before the media folder goes.
    servetest::ServedLibrary library;
    servetest::Server server;
    ASSERT_NE(server.Port(), 0);
    testsupport::TempDir scratch("serve-browser");
    const std::string expected = scratch.file("expected.jsonl");
    {
        // The inner block closes the stream, which flushes the expected lines to disk before the
        // script starts.
        std::ofstream out(expected);
        for (const servetest::json& line : library.ShowJson()) out << line.dump() << "\n";
    }
    setenv("PLAYWRIGHT_MODULES", modules.c_str(), 1);
    setenv("CHROMIUM", chromium.c_str(), 1);
    testsupport::ProcessResult run = testsupport::run_process(
        {node, std::string(WEB_TESTS_SOURCE) + "/browser_test.mjs", server.Address(), expected});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // This check is needed beside the next one: "not ok - no errors on the console" also contains
    // the text searched for there.
    EXPECT_EQ(run.output.find("not ok"), std::string::npos) << run.output;
    // Requiring this line catches a script that exits with 0 before it reaches the console check.
    EXPECT_NE(run.output.find("ok - no errors on the console"), std::string::npos) << run.output;
}

}  // namespace
