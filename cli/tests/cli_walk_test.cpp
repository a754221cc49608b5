// The folder walk that scan and show share: which files a folder gives (every format the decoders
// read, through --include/--exclude, links), and folders that cannot be read, through the real
// binary on files made by ffmpeg.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "base64.h"
#include "cli_process.h"
#include "run_process.h"
#include "temp_prefix.h"

using clitest::CliResult;
using clitest::RunCli;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using clitest::WithPrefix;

using clitest::JsonLines;

// Each line's file below `root`, with its status and error.
std::map<std::string, std::string> Outcomes(const std::string& out, const std::string& root) {
    std::map<std::string, std::string> outcomes;
    for (const json& line : JsonLines(out)) {
        std::string file = line["file"], below = fs::path(file).lexically_relative(root).string();
        std::string status = line.contains("status") ? line["status"].get<std::string>()
                                                     : (line["stored"].get<bool>() ? "stored" : "none");
        outcomes[below] = status + (line.contains("error") ? ": " + line["error"].get<std::string>() : "");
    }
    return outcomes;
}

void MakeMedia(const std::string& path, const std::vector<std::string>& input, const std::vector<std::string>& codec = {}) {
    std::vector<std::string> args = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi"};
    for (const std::string& a : input) args.push_back(a);
    for (const std::string& a : codec) args.push_back(a);
    args.push_back(path);
    testsupport::ProcessResult r = testsupport::run_process(args);
    ASSERT_EQ(r.exit_code, 0) << path << ": " << r.output;
}

void MakeTone(const std::string& path, const std::vector<std::string>& codec = {}) {
    MakeMedia(path, {"-i", "sine=frequency=440:duration=1"}, codec);
}

class CliWalk : public testing::Test {
protected:
    void SetUp() override {
        CliResult setup = RunCli(WithPrefix({"setup"}));
        ASSERT_EQ(setup.exit_code, 0) << setup.out << setup.err;
    }
};

// A folder of formats the decoders read, each made by ffmpeg, is scanned whole; what the walk
// leaves out or cannot scan says why.
TEST_F(CliWalk, AFolderScanTakesEveryFormatTheDecodersRead) {
    testsupport::TempDir dir("cli-formats");
    const std::string root = dir.file("formats");
    fs::create_directory(root);
    const std::vector<std::pair<std::string, std::vector<std::string>>> formats = {
        {"t.wv", {}}, {"t.tta", {}}, {"t.mka", {}}, {"t.mkv", {}}, {"t.webm", {}}, {"t.mp4", {}},
        {"t.m4b", {"-c:a", "aac"}}, {"t.caf", {}}, {"t.w64", {}}, {"t.mp2", {}}, {"t.ac3", {}}, {"t.au", {}},
        {"t.aifc", {}},
    };
    for (const auto& [name, codec] : formats) MakeTone(root + "/" + name, codec);
    MakeMedia(root + "/video only.mp4", {"-i", "testsrc=duration=1:size=64x48"});
    MakeTone(dir.file("clip.mov"));
    // A Mac's resource fork beside a file: junk to the decoders, and not taken.
    std::ofstream(root + "/._t.wv") << "Mac OS X resource fork";

    CliResult r = RunCli(WithPrefix({"scan", "--json", "--acquirer", "Checksum", root, dir.file("clip.mov")}));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::map<std::string, std::string> expected;
    for (const auto& [name, codec] : formats) expected[name] = "scanned";
    expected["video only.mp4"] = "failed: no audio stream (the file holds video only)";
    std::map<std::string, std::string> got = Outcomes(r.out, root);
    ASSERT_TRUE(got.count("../clip.mov")) << r.out;
    EXPECT_NE(got["../clip.mov"].find("failed: the manager refuses .mov files"), std::string::npos) << got["../clip.mov"];
    got.erase("../clip.mov");
    EXPECT_EQ(got, expected);
    EXPECT_NE(r.err.find("15 files: 13 scanned, 0 fresh (skipped), 2 failed"), std::string::npos) << r.err;
}

// --include, --exclude and --follow-symlinks, through show, which walks as scan does without decoding.
TEST_F(CliWalk, IncludeExcludeAndLinksChooseTheFiles) {
    testsupport::TempDir dir("cli-filters");
    const std::string root = dir.file("music"), other = dir.file("elsewhere");
    fs::create_directories(root + "/sub");
    fs::create_directories(other);
    for (const char* name : {"a.flac", "B.FLAC", "sub/c.flac"}) MakeTone(root + "/" + name);
    MakeTone(root + "/voice.wav");
    fs::rename(root + "/voice.wav", root + "/voice.audio");
    MakeTone(other + "/d.flac");
    fs::create_directory_symlink(other, root + "/linked");
    fs::create_directory_symlink("..", root + "/sub/loop");  // a walk that follows links must not go round
    fs::create_symlink(root + "/a.flac", root + "/sub/a link.flac");

    struct Case {
        std::vector<std::string> options;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {{}, {"a.flac", "B.FLAC", "sub/c.flac"}},  // the link to a file resolves to a.flac, taken once
        {{"--exclude", "b.flac"}, {"a.flac", "sub/c.flac"}},
        {{"--exclude", "sub"}, {"a.flac", "B.FLAC"}},
        {{"--include", "*.audio"}, {"voice.audio"}},
        {{"--include", "sub/*.flac"}, {"sub/c.flac", "a.flac"}},  // "sub/a link.flac" is a.flac
        {{"--follow-symlinks"}, {"a.flac", "B.FLAC", "sub/c.flac", "../elsewhere/d.flac"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"show", "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(root);
        CliResult r = RunCli(WithPrefix(args));
        std::set<std::string> files;
        for (const auto& [file, outcome] : Outcomes(r.out, root)) {
            files.insert(file);
            EXPECT_EQ(outcome, "none") << file;
        }
        std::string joined;
        for (const std::string& o : c.options) joined += o + " ";
        EXPECT_EQ(files, c.files) << joined << "\n" << r.err;
        // A link not followed is named, never dropped without a word.
        const bool following = !c.options.empty() && c.options[0] == "--follow-symlinks";
        const bool told = r.err.find("not following " + root + "/linked, a link to a folder") != std::string::npos;
        EXPECT_EQ(told, !following) << joined << r.err;
    }
}

// A folder that cannot be read is reported with its reason and counted as failed, given or met
// in a tree; root reads every folder, so this runs as nobody.
TEST_F(CliWalk, UnreadableFoldersAreReportedAndCounted) {
    if (std::string why = clitest::UnprivilegedUnavailable(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir("cli-locked");
    const std::string tree = dir.file("tree"), locked = dir.file("tree/locked");
    fs::create_directories(locked);
    MakeTone(tree + "/open.flac");
    MakeTone(locked + "/hidden.flac");
    // nobody reaches the files and the prefix (writing its results there), but not the locked folder.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(tree, fs::perms::all);
    fs::permissions(tree + "/open.flac", fs::perms::owner_all | fs::perms::others_read);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(testsupport::test_prefix()))
        fs::permissions(e.path(), fs::perms::all);
    fs::permissions(testsupport::test_prefix(), fs::perms::all);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);

    CliResult whole = clitest::RunCliUnprivileged(WithPrefix({"scan", "--acquirer", "Checksum", tree}));
    EXPECT_EQ(whole.exit_code, 1) << whole.err;
    EXPECT_NE(whole.out.find(locked + ": the folder cannot be read: Permission denied"), std::string::npos) << whole.out;
    EXPECT_NE(whole.err.find("] failed " + locked + ": the folder cannot be read: Permission denied"), std::string::npos)
        << whole.err;
    EXPECT_NE(whole.err.find("1 file and 1 unreadable folder: 1 scanned, 0 fresh (skipped), 1 failed"), std::string::npos)
        << whole.err;

    CliResult given = clitest::RunCliUnprivileged(WithPrefix({"scan", "--acquirer", "Checksum", locked}));
    EXPECT_EQ(given.exit_code, 1) << given.err;
    EXPECT_EQ(given.err.find("no media files found"), std::string::npos) << given.err;
    EXPECT_NE(given.err.find("[1/1] failed " + locked + ": the folder cannot be read: Permission denied"),
              std::string::npos)
        << given.err;
    EXPECT_NE(given.err.find("0 files and 1 unreadable folder: 0 scanned, 0 fresh (skipped), 1 failed"),
              std::string::npos)
        << given.err;

    CliResult shown = clitest::RunCliUnprivileged(WithPrefix({"show", locked}));
    EXPECT_EQ(shown.exit_code, 1);
    EXPECT_NE(shown.err.find(locked + ": the folder cannot be read: Permission denied"), std::string::npos) << shown.err;
    ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
}

// A '\\' is a character of a POSIX name, in a file's or a folder's: such files are scanned. A name
// that is not UTF-8 cannot cross the manager and is refused in words; JSON then carries its bytes.
TEST_F(CliWalk, NamesWithBackslashesAreScannedAndOthersRefusedLosslessly) {
    testsupport::TempDir dir("cli-names");
    const std::string root = dir.file("names");
    fs::create_directories(root + "/a\\b");
    const std::string latin1 = "l\xE9gende.flac";
    const std::vector<std::string> names = {"back\\slash.flac", "a\\b/in.flac", "caf\xC3\xA9.flac", latin1};
    for (const std::string& name : names)
        MakeTone(root + "/" + name);

    CliResult r = RunCli(WithPrefix({"scan", "--json", "--acquirer", "Checksum", root}));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::map<std::string, std::string> outcomes;
    for (const json& line : JsonLines(r.out)) {
        std::string file = line["file"];
        if (line.contains("file_base64")) {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(cli::DecodeBase64(line["file_base64"], bytes)) << line;
            file.assign(bytes.begin(), bytes.end());
        }
        outcomes[fs::path(file).lexically_relative(root).string()] =
            line["status"].get<std::string>() + (line.contains("error") ? ": " + line["error"].get<std::string>() : "");
    }
    const std::string refused =
        "failed: the name is not valid UTF-8, which the manager cannot carry (it keeps paths in UTF-16); rename it in "
        "UTF-8 (convmv -f latin1 -t utf-8 --notest does) to scan it";
    EXPECT_EQ(outcomes, (std::map<std::string, std::string>{{"back\\slash.flac", "scanned"},
                                                            {"a\\b/in.flac", "scanned"},
                                                            {"caf\xC3\xA9.flac", "scanned"},
                                                            {latin1, refused}}));
    // Only the name that needs it carries its bytes.
    EXPECT_EQ(r.out.find("file_base64"), r.out.rfind("file_base64")) << r.out;
    // What was stored under a name with a '\\' is found under it again.
    CliResult shown = RunCli(WithPrefix({"show", "--json", root + "/a\\b/in.flac"}));
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_TRUE(json::parse(shown.out)["acquirers"]["Checksum"]["fresh"].get<bool>()) << shown.out;
}

}  // namespace
