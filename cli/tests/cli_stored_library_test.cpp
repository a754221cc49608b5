// The stored library: every file a scan stored results for, read back from the object ID maps of
// the test's prefix after the real binary scanned files made by ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>

#include "InfogleanAcquirers.h"
#include "cli_process.h"
#include "run_process.h"
#include "stored_library.h"
#include "temp_prefix.h"

namespace {

void MakeTone(const std::string& path) {
    testsupport::ProcessResult r = testsupport::run_process(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
         path});
    ASSERT_EQ(r.exit_code, 0) << r.output;
}

clitest::CliResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--prefix", testsupport::test_prefix()});
    return clitest::RunCli(args);
}

TEST(StoredLibrary, ListsEveryScannedFileOnceInPathOrder) {
    testsupport::TempDir media("stored-library");
    std::filesystem::create_directories(media.file("b"));
    const std::string first = std::filesystem::canonical(media.path()).string() + "/a.wav";
    const std::string second = std::filesystem::canonical(media.path()).string() + "/b/c.flac";
    MakeTone(first);
    MakeTone(second);
    MakeTone(media.file("never scanned.wav"));

    EXPECT_TRUE(cli::ListStoredFiles({CLSID_ChecksumAcquirer, CLSID_LoudnessAcquirer}).empty());
    ASSERT_EQ(Cli({"setup"}).exit_code, 0);
    // One file by one acquirer only, the other by two: each is listed once.
    clitest::CliResult scan = Cli({"scan", "--acquirer", "Checksum", first});
    ASSERT_EQ(scan.exit_code, 0) << scan.err;
    scan = Cli({"scan", "--acquirer", "Checksum", "--acquirer", "Loudness", second});
    ASSERT_EQ(scan.exit_code, 0) << scan.err;

    EXPECT_EQ(cli::ListStoredFiles({CLSID_ChecksumAcquirer, CLSID_LoudnessAcquirer}),
              (std::vector<std::string>{first, second}));
    EXPECT_EQ(cli::ListStoredFiles({CLSID_LoudnessAcquirer}), (std::vector<std::string>{second}));
    EXPECT_TRUE(cli::ListStoredFiles({CLSID_LevelsAcquirer}).empty());
}

}  // namespace
