// Whose results a scan stores, and whether they are true: files whose names differ only in case,
// a file that changes while it is decoded, and a registry that cannot be written (a user without
// the right, a full disk). Through the real binary, on files made by ffmpeg.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "InfogleanAcquirers.h"
#include "InfogleanObjectKey.h"
#include "VNComponentLib.h"
#include "cli_process.h"
#include "run_process.h"
#include "stored_library.h"
#include "stored_results.h"
#include "temp_prefix.h"

using clitest::CliResult;
using nlohmann::json;

namespace {

CliResult Cli(const std::string& prefix, std::vector<std::string> args) {
    args.insert(args.begin(), {"--prefix", prefix});
    return clitest::RunCli(args);
}

// The JSON lines of a scan or show, by the file's name.
std::map<std::string, json> ByName(const std::string& out) {
    std::map<std::string, json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '{') continue;
        json j = json::parse(line);
        lines[std::filesystem::path(j["file"].get<std::string>()).filename()] = j;
    }
    return lines;
}

void MakeTone(const std::string& path, int hertz, int seconds) {
    testsupport::ProcessResult r = testsupport::run_process(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "sine=frequency=" + std::to_string(hertz) + ":duration=" + std::to_string(seconds), path});
    ASSERT_EQ(r.exit_code, 0) << r.output;
}

class ResultIntegrity : public testing::Test {
protected:
    void SetUp() override {
        CliResult setup = Cli(testsupport::test_prefix(), {"setup"});
        ASSERT_EQ(setup.exit_code, 0) << setup.out << setup.err;
    }
    static std::string Prefix() { return testsupport::test_prefix(); }
};

// Two files a case-folding registry would take for one: each keeps its own values, fresh for it
// alone, with scans of both at once.
TEST_F(ResultIntegrity, PathsDifferingOnlyInCaseKeepTheirOwnResults) {
    testsupport::TempDir media("case");
    const struct {
        const char* upper;
        const char* lower;
    } pairs[] = {{"Song.flac", "song.flac"}, {"\xC3\x89t\xC3\xA9.flac", "\xC3\xA9t\xC3\xA9.flac"}};
    for (const auto& pair : pairs) {
        MakeTone(media.file(pair.upper), 440, 2);
        MakeTone(media.file(pair.lower), 880, 3);
    }
    CliResult scan = Cli(Prefix(), {"scan", "--json", "--jobs", "4", "--acquirer", "Checksum", media.path()});
    ASSERT_EQ(scan.exit_code, 0) << scan.out << scan.err;
    std::map<std::string, json> rows = ByName(scan.out);
    ASSERT_EQ(rows.size(), 4u) << scan.out;
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.upper);
        for (const char* name : {pair.upper, pair.lower}) {
            EXPECT_EQ(rows[name]["status"], "scanned") << rows[name];
            EXPECT_EQ(rows[name]["acquirers"]["Checksum"]["DurationSeconds"], name == pair.upper ? "2.000" : "3.000");
        }
        EXPECT_NE(rows[pair.upper]["acquirers"]["Checksum"]["PcmMD5"], rows[pair.lower]["acquirers"]["Checksum"]["PcmMD5"]);
    }

    // Both stay fresh: neither scan overwrote the other's stamp.
    CliResult again = Cli(Prefix(), {"scan", "--json", "--acquirer", "Checksum", media.path()});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    for (const auto& [name, row] : ByName(again.out)) EXPECT_EQ(row["status"], "fresh") << name;

    CliResult show = Cli(Prefix(), {"show", "--json", media.file("Song.flac")});
    ASSERT_EQ(show.exit_code, 0) << show.err;
    EXPECT_EQ(json::parse(show.out)["acquirers"]["Checksum"]["values"]["DurationSeconds"], "2.000");

    std::vector<std::string> listed = cli::ListStoredFiles({CLSID_ChecksumAcquirer});
    for (const auto& pair : pairs)
        for (const char* name : {pair.upper, pair.lower})
            EXPECT_NE(std::find(listed.begin(), listed.end(), media.file(name)), listed.end()) << name;
}

// Results as earlier versions stored them, under the raw path: the object key of the file now
// names nothing, and the same values sit under the path itself.
void MoveToRawPath(REFCLSID acquirer, const std::string& path) {
    cli::StoredResults stored = cli::ReadStoredResults(acquirer, path);
    ASSERT_FALSE(stored.values.empty());
    GUID id;
    ASSERT_EQ(VNGenerateObjectID(acquirer, path.c_str(), &id, FALSE), VNINTRFC_SUCCESS);
    const tagVNCLIENTID client{};
    for (const cli::StoredValue& v : stored.values) {
        std::vector<BYTE> bytes = v.data;
        if (v.type == VNVALUETYPE_STRING) bytes.push_back(0);
        ASSERT_EQ(VNSaveObjectPropertyValue(acquirer, id, client, TRUE, v.name.c_str(), v.type, bytes.data(),
                                            static_cast<DWORD>(bytes.size())),
                  VNINTRFC_SUCCESS);
    }
    char component[1024];
    DWORD size = 0;
    ASSERT_EQ(VNQueryRegistrySubKeyNameForComponent(acquirer, component, sizeof component, &size), VNINTRFC_SUCCESS);
    HKEY map = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(component) + "\\Object ID Map").c_str(), 0, KEY_SET_VALUE,
                            &map),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(map, InfogleanObjectKey(path).c_str()), ERROR_SUCCESS);
    RegCloseKey(map);
}

// A library stored before keys were derived stays fresh on upgrade, and a file that changes since
// is scanned again under its own key.
TEST_F(ResultIntegrity, ResultsStoredUnderTheRawPathAreReadWhileFresh) {
    testsupport::TempDir media("earlier");
    const std::string file = media.file("Old Song.flac");
    MakeTone(file, 440, 2);
    ASSERT_EQ(Cli(Prefix(), {"scan", "--acquirer", "Checksum", file}).exit_code, 0);
    MoveToRawPath(CLSID_ChecksumAcquirer, file);

    CliResult again = Cli(Prefix(), {"scan", "--json", "--acquirer", "Checksum", file});
    EXPECT_EQ(ByName(again.out)["Old Song.flac"]["status"], "fresh") << again.out << again.err;
    CliResult shown = Cli(Prefix(), {"show", "--json", file});
    EXPECT_EQ(json::parse(shown.out)["acquirers"]["Checksum"]["values"]["DurationSeconds"], "2.000") << shown.out;

    timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    CliResult changed = Cli(Prefix(), {"scan", "--json", "--acquirer", "Checksum", file});
    EXPECT_EQ(ByName(changed.out)["Old Song.flac"]["status"], "scanned") << changed.out << changed.err;
    GUID id;
    EXPECT_TRUE(cli::FindObjectOfFile(CLSID_ChecksumAcquirer, file, id));
}

// A file rewritten while its stream is decoded: the results describe no one content of it, so
// none are kept, and the next scan decodes it again.
TEST_F(ResultIntegrity, AFileChangedWhileItIsScannedStoresNothing) {
    testsupport::TempDir media("changing");
    const std::string file = media.file("recording.flac");
    MakeTone(file, 440, 120);

    std::atomic<bool> done{false};
    std::thread editor([&] {
        // A new modification time every millisecond, as a program writing the file gives it.
        for (time_t t = 1700000000; !done; ++t) {
            timespec times[2] = {{t, 0}, {t, 0}};
            utimensat(AT_FDCWD, file.c_str(), times, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    CliResult changing = Cli(Prefix(), {"scan", "--json", file});
    done = true;
    editor.join();
    EXPECT_EQ(changing.exit_code, 1) << changing.out << changing.err;
    json row = ByName(changing.out)["recording.flac"];
    EXPECT_EQ(row["status"], "failed") << changing.out;
    EXPECT_EQ(row["error"], "changed while it was scanned") << changing.out;
    EXPECT_FALSE(row.contains("acquirers")) << changing.out;

    CliResult shown = Cli(Prefix(), {"show", "--json", file});
    EXPECT_EQ(json::parse(shown.out)["stored"], false) << shown.out;

    CliResult settled = Cli(Prefix(), {"scan", "--json", file});
    EXPECT_EQ(settled.exit_code, 0) << settled.out << settled.err;
    EXPECT_EQ(ByName(settled.out)["recording.flac"]["status"], "scanned") << settled.out;
}

// The scan of an unwritable registry says, for each file, that its results cannot be stored and
// why; what was stored before stays.
void ExpectEachFailsWith(const std::map<std::string, json>& rows, const std::vector<std::string>& names,
                         const std::string& cause) {
    ASSERT_EQ(rows.size(), names.size());
    for (const std::string& name : names) {
        ASSERT_TRUE(rows.count(name)) << name;
        const json& row = rows.at(name);
        EXPECT_EQ(row["status"], "failed") << row;
        EXPECT_NE(row.value("error", "").find(cause), std::string::npos) << row;
    }
}

// Files and folders a user without rights can read but not write.
void OpenForReadingOnly(const std::string& root) {
    namespace fs = std::filesystem;
    fs::permissions(root, fs::perms(0755));
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        fs::permissions(e.path(), e.is_directory() ? fs::perms(0755) : fs::perms(0644));
}

TEST_F(ResultIntegrity, ARegistryTheUserCannotWriteFailsEachFileWithTheCause) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "no user without rights (\"nobody\") to run as, or no setpriv to run as one";
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the command as another user";

    testsupport::TempDir dir("unwritable");
    const std::string prefix = dir.file("prefix");
    MakeTone(dir.file("scanned.flac"), 440, 2);
    ASSERT_EQ(Cli(prefix, {"setup"}).exit_code, 0);
    ASSERT_EQ(Cli(prefix, {"scan", dir.file("scanned.flac")}).exit_code, 0);
    MakeTone(dir.file("new.flac"), 880, 2);
    OpenForReadingOnly(dir.path());

    auto scanAsNobody = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                         "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups",
                                         INFOGLEAN_BINARY, "--prefix", prefix, "scan", "--json"};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::run_process(argv);
    };
    testsupport::ProcessResult forced = scanAsNobody({"--force", dir.file("scanned.flac")});
    EXPECT_EQ(forced.exit_code, 1) << forced.output;
    ExpectEachFailsWith(ByName(forced.output), {"scanned.flac"}, "access denied");
    testsupport::ProcessResult fresh = scanAsNobody({dir.file("new.flac")});
    EXPECT_EQ(fresh.exit_code, 1) << fresh.output;
    ExpectEachFailsWith(ByName(fresh.output), {"new.flac"}, "access denied");

    CliResult kept = Cli(prefix, {"scan", "--json", dir.file("scanned.flac")});
    EXPECT_EQ(ByName(kept.out)["scanned.flac"]["status"], "fresh") << kept.out << kept.err;
}

// A prefix on a file system of its own, filled up after set-up.
class FullDisk {
public:
    explicit FullDisk(const std::string& mountPoint) : m_mountPoint(mountPoint) {
        std::filesystem::create_directories(mountPoint);
        if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16m") != 0)
            m_problem = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
    }
    ~FullDisk() {
        if (m_problem.empty()) umount2(m_mountPoint.c_str(), MNT_DETACH);
    }
    const std::string& Problem() const { return m_problem; }
    void Fill() {
        std::ofstream filler(m_mountPoint + "/filler", std::ios::binary);
        std::vector<char> block(1 << 16, 'x');
        while (filler.write(block.data(), std::streamsize(block.size()))) {
        }
    }

private:
    std::string m_mountPoint, m_problem;
};

TEST_F(ResultIntegrity, AFullDiskFailsEachFileWithTheCause) {
    testsupport::TempDir dir("full");
    FullDisk disk(dir.file("disk"));
    if (!disk.Problem().empty()) GTEST_SKIP() << disk.Problem();
    const std::string prefix = dir.file("disk/prefix");
    MakeTone(dir.file("scanned.flac"), 440, 2);
    MakeTone(dir.file("new.flac"), 880, 2);
    ASSERT_EQ(Cli(prefix, {"setup"}).exit_code, 0);
    ASSERT_EQ(Cli(prefix, {"scan", dir.file("scanned.flac")}).exit_code, 0);
    // Results of a file this prefix has never seen, made elsewhere, for import.
    const std::string elsewhere = dir.file("elsewhere");
    ASSERT_EQ(Cli(elsewhere, {"setup"}).exit_code, 0);
    ASSERT_EQ(Cli(elsewhere, {"scan", "--acquirer", "Checksum", dir.file("new.flac")}).exit_code, 0);
    ASSERT_EQ(Cli(elsewhere, {"export", "--out", dir.file("new.jsonl")}).exit_code, 0);
    disk.Fill();

    CliResult scan = Cli(prefix, {"scan", "--json", "--force", dir.file("scanned.flac"), dir.file("new.flac")});
    EXPECT_EQ(scan.exit_code, 1) << scan.out << scan.err;
    ExpectEachFailsWith(ByName(scan.out), {"new.flac", "scanned.flac"}, "disk full");
    CliResult import = Cli(prefix, {"import", dir.file("new.jsonl")});
    EXPECT_EQ(import.exit_code, 1) << import.err;
    EXPECT_NE(import.err.find("new.flac: no object identifier could be made for it: disk full"), std::string::npos)
        << import.err;
}

}  // namespace
