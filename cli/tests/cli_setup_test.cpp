// setup, list and the refusals that need no acquirer to run: through the real binary.
#include <gtest/gtest.h>

#include <shlwapi.h>
#include <windows.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "run_process.h"
#include "temp_prefix.h"

using clitest::RunCli;

namespace {

constexpr char kManagerServer[] = "CLSID\\{5C1E7A30-94B2-4D6F-8A13-2E90B7C4D615}\\InprocServer32";
constexpr char kDatabase[] = "SOFTWARE\\Vantrel Tech\\Component Installed\\";

using clitest::WithPrefix;

bool ReadDefault(HKEY root, const std::string& subkey, std::string& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char data[4096] = {};
    DWORD size = sizeof data - 1;
    LSTATUS s = RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    value = data;
    return s == ERROR_SUCCESS;
}

void WriteString(HKEY root, const std::string& subkey, const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// A component record listed as an acquirer, as VNRegisterServer writes it, with (when given) a
// class registration naming the module.
void RecordAcquirer(const std::string& clsid, const std::string& name, const char* server) {
    WriteString(HKEY_LOCAL_MACHINE, kDatabase + clsid, nullptr, name);
    WriteString(HKEY_LOCAL_MACHINE, kDatabase + clsid, "File", server ? server : "/nowhere/ghost.so");
    WriteString(HKEY_LOCAL_MACHINE, std::string(kDatabase) + "Category\\CATEGORY_Infogleaner\\" + clsid, nullptr, name);
    if (server) WriteString(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", nullptr, server);
}

TEST(CliSetup, RegistersTwiceAndRemoves) {
    for (int round = 0; round < 2; ++round) {
        clitest::CliResult r = RunCli(WithPrefix({"setup"}));
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("registered "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("libInfogleanMgr.so"), std::string::npos) << r.out;
        std::string server;
        ASSERT_TRUE(ReadDefault(HKEY_CLASSES_ROOT, kManagerServer, server)) << "round " << round;
        EXPECT_NE(server.find("/server/libInfogleanMgr.so"), std::string::npos) << server;
    }
    clitest::CliResult removed = RunCli(WithPrefix({"setup", "--remove"}));
    ASSERT_EQ(removed.exit_code, 0) << removed.out << removed.err;
    EXPECT_NE(removed.out.find("unregistered "), std::string::npos) << removed.out;
    std::string server;
    EXPECT_FALSE(ReadDefault(HKEY_CLASSES_ROOT, kManagerServer, server)) << server;

    clitest::CliResult list = RunCli(WithPrefix({"list"}));
    EXPECT_EQ(list.exit_code, 1);
    EXPECT_NE(list.err.find("not registered"), std::string::npos) << list.err;
    EXPECT_NE(list.err.find("run `infoglean setup`"), std::string::npos) << list.err;
}

// Unregistering takes the classes and records away but keeps what the acquirers stored, so the
// next setup finds the library as it was; only --delete-results deletes it.
TEST(CliSetup, RemoveKeepsStoredResultsUnlessAskedToDeleteThem) {
    testsupport::TempDir media("cli-keep");
    const std::string file = media.file("tone.wav");
    testsupport::ProcessResult made = testsupport::run_process(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", file});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    auto stored = [&] {
        clitest::CliResult shown = RunCli(WithPrefix({"show", "--json", file}));
        nlohmann::json line = nlohmann::json::parse(shown.out);
        return line["stored"].get<bool>() && line["acquirers"]["Checksum"]["fresh"].get<bool>();
    };
    ASSERT_EQ(RunCli(WithPrefix({"setup"})).exit_code, 0);
    ASSERT_EQ(RunCli(WithPrefix({"scan", "--acquirer", "Checksum", file})).exit_code, 0);

    clitest::CliResult kept = RunCli(WithPrefix({"setup", "--remove"}));
    ASSERT_EQ(kept.exit_code, 0) << kept.out << kept.err;
    EXPECT_NE(kept.out.find("kept the stored results of Checksum"), std::string::npos) << kept.out;
    EXPECT_NE(kept.out.find("--delete-results"), std::string::npos) << kept.out;
    std::string server;
    EXPECT_FALSE(ReadDefault(HKEY_CLASSES_ROOT, kManagerServer, server)) << server;
    ASSERT_EQ(RunCli(WithPrefix({"setup"})).exit_code, 0);
    EXPECT_TRUE(stored());

    clitest::CliResult deleted = RunCli(WithPrefix({"setup", "--remove", "--delete-results"}));
    ASSERT_EQ(deleted.exit_code, 0) << deleted.out << deleted.err;
    EXPECT_NE(deleted.out.find("deleted the stored results of Checksum"), std::string::npos) << deleted.out;
    ASSERT_EQ(RunCli(WithPrefix({"setup"})).exit_code, 0);
    EXPECT_FALSE(stored());
    EXPECT_EQ(RunCli(WithPrefix({"setup", "--delete-results"})).exit_code, 2);
}

// A prefix the user cannot write: setup says so in words, claims nothing, and changes nothing.
TEST(CliSetup, ARegistryThatCannotBeWrittenIsToldAndLeftAsItWas) {
    if (std::string why = clitest::UnprivilegedUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(RunCli(WithPrefix({"setup"})).exit_code, 0);
    for (const std::string& dir : {testsupport::test_prefix(), testsupport::test_prefix() + "/registry"})
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"setup"}, {"setup", "--remove"}}) {
        clitest::CliResult r = clitest::RunCliUnprivileged(WithPrefix(args));
        EXPECT_EQ(r.exit_code, 1) << args.size();
        EXPECT_NE(r.err.find("cannot be written (permission denied)"), std::string::npos) << r.err;
        // No bare code: looked for outside the prefix's name, which is random and may hold "0x".
        std::string words = r.err;
        for (size_t at; (at = words.find(testsupport::test_prefix())) != std::string::npos;)
            words.erase(at, testsupport::test_prefix().size());
        EXPECT_EQ(words.find("0x"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("registered"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("installed acquirers"), std::string::npos) << r.out;
    }
    std::string server;
    EXPECT_TRUE(ReadDefault(HKEY_CLASSES_ROOT, kManagerServer, server));
}

// Every way of calling wrongly is told apart from a failed run by its exit code.
TEST(CliSetup, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"scan"},
        {"scan", "--jobs", "0", "."},
        {"scan", "--no-such-option", "."},
        {"plot", "file.flac"},
        {"plot", "file.flac", "--out", "x.png", "--width", "10"},
        {"nonsense"},
    };
    for (const auto& args : cases) {
        clitest::CliResult r = RunCli(WithPrefix(args));
        std::string joined;
        for (const std::string& a : args) joined += a + " ";
        EXPECT_EQ(r.exit_code, 2) << joined << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << joined;
    }
    // What was wrong, in words, for the calls a newcomer makes first.
    testsupport::TempDir dir("cli-usage");
    std::ofstream(dir.file("a file")) << "not a prefix";
    const std::pair<std::vector<std::string>, const char*> told[] = {
        {{}, "a command is needed: setup, list, scan"},
        {{"nonsense"}, "unknown command \"nonsense\" (commands: setup, list, scan"},
        {{"help", "nonsense"}, "there is no command \"nonsense\""},
        {{"scan", "--jobs", "abc", "."}, "--jobs: \"abc\" is not a whole number from 1 to 1024"},
        {{"--prefix", dir.file("a file"), "list"}, "is a file, not a folder"},
    };
    for (const auto& [args, words] : told) {
        clitest::CliResult r = RunCli(args);
        EXPECT_EQ(r.exit_code, 2) << words;
        EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("A subcommand is required"), std::string::npos) << r.err;
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"help"}, {"help", "scan"}}) {
        clitest::CliResult r = RunCli(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find(args.size() == 1 ? "Subcommands:" : "--force"), std::string::npos) << r.out;
    }
    EXPECT_EQ(RunCli({"-V"}).out.rfind("infoglean ", 0), 0u);
    // Reading commands do not make a prefix where none was set up.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, {"show", dir.path()}}) {
        std::vector<std::string> line = {"--prefix", dir.file("none")};
        line.insert(line.end(), args.begin(), args.end());
        clitest::CliResult r = RunCli(line);
        const std::string& command = args[0];
        EXPECT_EQ(r.exit_code, 1) << command;
        EXPECT_NE(r.err.find("nothing is set up in " + dir.file("none") + " (run `infoglean setup`"), std::string::npos)
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("none"))) << command;
    }

    clitest::CliResult help = RunCli({"scan", "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--force"), std::string::npos) << help.out;
    clitest::CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("infoglean ", 0), 0u) << version.out;
}

TEST(CliSetup, ScanWithNoAcquirerSaysToRunSetup) {
    // The DLL alone registered, as regsvr32 of it leaves a prefix.
    ASSERT_EQ(RunCli(WithPrefix({"setup"})).exit_code, 0);
    ASSERT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kDatabase) + "Category\\CATEGORY_Infogleaner").c_str()),
              ERROR_SUCCESS);
    testsupport::TempDir media("cli-media");
    std::ofstream(media.file("a.flac")) << "not audio";
    clitest::CliResult scan = RunCli(WithPrefix({"scan", media.path()}));
    EXPECT_EQ(scan.exit_code, 1);
    EXPECT_NE(scan.err.find("no acquirer installed (run `infoglean setup`)"), std::string::npos) << scan.err;
    clitest::CliResult list = RunCli(WithPrefix({"list"}));
    EXPECT_EQ(list.exit_code, 0);
    EXPECT_NE(list.out.find("no acquirer installed"), std::string::npos) << list.out;
}

// An acquirer that is listed but cannot be created: list says why, scan refuses to start and
// names it instead of failing every file.
TEST(CliSetup, ListTellsWhyAnAcquirerCannotBeCreatedAndScanRefusesIt) {
    ASSERT_EQ(RunCli(WithPrefix({"setup"})).exit_code, 0);
    testsupport::TempDir dir("cli-modules");
    std::ofstream(dir.file("text.so")) << "no module";
    struct Case {
        const char* clsid;
        const char* name;
        std::string server;  // "" for no class registration
        const char* words;
    };
    const Case cases[] = {
        {"{0E1D0001-0000-4000-8000-000000000001}", "Unregistered", "", "class not registered"},
        {"{0E1D0001-0000-4000-8000-000000000002}", "Moduleless", dir.file("missing.so"), "module not found"},
        {"{0E1D0001-0000-4000-8000-000000000003}", "NoModule", dir.file("text.so"), "the module is not a loadable module"},
    };
    for (const Case& c : cases) RecordAcquirer(c.clsid, c.name, c.server.empty() ? nullptr : c.server.c_str());

    clitest::CliResult list = RunCli(WithPrefix({"list"}));
    ASSERT_EQ(list.exit_code, 0) << list.err;
    clitest::CliResult json = RunCli(WithPrefix({"list", "--json"}));
    ASSERT_EQ(json.exit_code, 0) << json.err;
    for (const Case& c : cases) {
        size_t row = list.out.find(c.name);
        ASSERT_NE(row, std::string::npos) << list.out;
        size_t nextRow = list.out.find('\n', list.out.find('\n', row) + 1);
        std::string lines = list.out.substr(row, nextRow - row);
        EXPECT_NE(lines.find(c.words), std::string::npos) << c.name << ": " << lines;
        EXPECT_NE(lines.find(c.clsid), std::string::npos) << lines;
        EXPECT_NE(json.out.find(std::string("\"problem\":\"") + c.words), std::string::npos) << json.out;
    }
    EXPECT_NE(json.out.find("\"usable\":false"), std::string::npos) << json.out;

    testsupport::TempDir media("cli-media");
    std::ofstream(media.file("a.flac")) << "x";
    clitest::CliResult scan = RunCli(WithPrefix({"scan", media.path()}));
    EXPECT_EQ(scan.exit_code, 1);
    for (const Case& c : cases)
        EXPECT_NE(scan.err.find(std::string("acquirer ") + c.name + " cannot be created: " + c.words), std::string::npos)
            << scan.err;
    EXPECT_NE(scan.err.find("scan not started"), std::string::npos) << scan.err;
    EXPECT_EQ(scan.out, "");

    clitest::CliResult unknown = RunCli(WithPrefix({"scan", "--acquirer", "Nope", media.path()}));
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(unknown.err.find("no acquirer named \"Nope\""), std::string::npos) << unknown.err;
}

}  // namespace
