// Two scans of one folder into one fresh prefix at the same time, as a user starts them from two
// terminals: each file is scanned or found fresh by each, nothing fails, and every acquirer's
// results are stored under the one object identifier its map gives the file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "advapi32/registry_admin.h"
#include "cli_process.h"
#include "run_process.h"
#include "temp_prefix.h"

using clitest::CliProcess;
using clitest::CliResult;
using clitest::RunCli;
using nlohmann::json;

namespace {

// Starts pairs of scan processes on a new prefix, then checks the outcome twice: through the JSON
// of show, and by reading the registry in this process below this path. Each component's map is
// read from HKEY_LOCAL_MACHINE, and its identifiers are compared with the Object subkeys in
// HKEY_CURRENT_USER. The registry helpers take no prefix, so their calls belong inside InPrefix.
constexpr char kComponents[] = "SOFTWARE\\Vantrel Tech\\Component Installed";

using clitest::JsonLines;

// A key that can't be opened gives an empty list, the same as a key without subkeys.
std::vector<std::string> SubkeyNames(HKEY root, const std::string& path) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // The call overwrites this with the name's length, so it is set back to the full buffer
        // size on each pass.
        DWORD cch = sizeof name;
        if (RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, cch);
    }
    RegCloseKey(key);
    return names;
}

// The braced, upper-case form of a map entry's identifier, by object key.
std::map<std::string, std::string> MapEntries(HKEY root, const std::string& map) {
    std::map<std::string, std::string> entries;
    HKEY key = nullptr;
    // The test relies on a missing map reading as empty, both to skip components and to show that
    // HKEY_CURRENT_USER holds no map.
    if (RegOpenKeyExA(root, map.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return entries;
    char name[4096];
    GUID id;
    for (DWORD i = 0;; ++i) {
        DWORD cch = sizeof name, cb = sizeof id, type = 0;
        if (RegEnumValueA(key, i, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(&id), &cb) != ERROR_SUCCESS)
            break;
        char text[40];
        // The text takes 38 characters and a terminator, so it fits in 40. Zero padding keeps the
        // width fixed: a Data1 of 0x1A prints as 0000001A. The result is compared as a string with
        // subkey names, so case and braces matter.
        snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                 static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                 id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
        // A value of the wrong type or length stays in the map under a text that matches no
        // identifier, so the comparison with the stored subkeys fails.
        entries[std::string(name, cch)] = type == REG_BINARY && cb == sizeof id ? text : "not an identifier";
    }
    RegCloseKey(key);
    return entries;
}

class CliConcurrentScans : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_media = new testsupport::TempDir("cli-concurrent");
        const char* sources[] = {"sine=frequency=330", "sine=frequency=550", "anoisesrc=color=pink:amplitude=0.2",
                                 "sine=frequency=770"};
        const char* extensions[] = {"flac", "mp3", "wav", "m4a"};
        // With eight files and four kinds, track0.flac and track4.flac hold the same tone under
        // different names, and each must still get its own identifier.
        for (int i = 0; i < kFiles; ++i) {
            std::string file = s_media->file("track" + std::to_string(i) + "." + extensions[i % 4]);
            testsupport::ProcessResult r = testsupport::run_process(
                {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                 std::string(sources[i % 4]) + ":duration=1", "-ac", "2", file});
            ASSERT_EQ(r.exit_code, 0) << r.output;
        }
    }
    static void TearDownTestSuite() {
        delete s_media;
        s_media = nullptr;
    }

    // Reads the registry of `prefix` in this process, then goes back to the test's own.
    template <class F>
    static void InPrefix(const std::string& prefix, F&& read) {
        // The variable changes before the hives are closed, so that the next registry access opens
        // those of the new prefix. A fatal assertion inside read only leaves the lambda, so the
        // test's own prefix is still restored.
        setenv("INFOGLEAN_PREFIX", prefix.c_str(), 1);
        platform::close_registry_hives();
        read();
        setenv("INFOGLEAN_PREFIX", testsupport::test_prefix().c_str(), 1);
        platform::close_registry_hives();
    }

    static constexpr int kFiles = 8;
    static testsupport::TempDir* s_media;
};
testsupport::TempDir* CliConcurrentScans::s_media = nullptr;

TEST_F(CliConcurrentScans, TwoScansIntoOneFreshPrefixLoseNothing) {
    constexpr int kRounds = 4;
    const std::string folder = s_media->path();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testsupport::TempDir prefix("cli-concurrent-prefix");
        CliResult setup = RunCli({"--prefix", prefix.path(), "setup"});
        ASSERT_EQ(setup.exit_code, 0) << setup.err;

        // Both processes exist before either is waited for; two RunCli calls would run one after
        // the other.
        CliProcess first({"--prefix", prefix.path(), "scan", "--json", folder});
        CliProcess second({"--prefix", prefix.path(), "scan", "--json", folder});
        for (CliResult scan : {first.Wait(), second.Wait()}) {
            EXPECT_EQ(scan.exit_code, 0) << scan.err;
            std::vector<json> lines = JsonLines(scan.out);
            EXPECT_EQ(lines.size(), static_cast<size_t>(kFiles)) << scan.out;
            for (const json& line : lines) {
                const std::string status = line["status"];
                // Which scan reaches a file first varies from run to run, so either status is
                // right.
                EXPECT_TRUE(status == "scanned" || status == "fresh") << line.dump();
            }
        }

        // Every acquirer's results of every file, as show reads them.
        CliResult show = RunCli({"--prefix", prefix.path(), "show", "--json", folder});
        EXPECT_EQ(show.exit_code, 0) << show.err;
        std::set<std::string> acquirers;
        std::vector<json> shown = JsonLines(show.out);
        EXPECT_EQ(shown.size(), static_cast<size_t>(kFiles)) << show.out;
        for (const json& file : shown) {
            EXPECT_EQ(file["stored"], true) << file.dump();
            for (const auto& [name, results] : file["acquirers"].items()) {
                acquirers.insert(name);
                EXPECT_EQ(results["fresh"], true) << name << " of " << file["file"];
            }
        }
        // This needs a second pass because the set of names is complete only after the first.
        // Equal sizes then mean that no file lacks an acquirer.
        for (const json& file : shown) EXPECT_EQ(file["acquirers"].size(), acquirers.size()) << file["file"];

        // One identifier per file and acquirer, and no settings under any other: none orphaned.
        InPrefix(prefix.path(), [&] {
            int maps = 0;
            for (const std::string& component : SubkeyNames(HKEY_LOCAL_MACHINE, kComponents)) {
                const std::string key = std::string(kComponents) + "\\" + component;
                std::map<std::string, std::string> entries = MapEntries(HKEY_LOCAL_MACHINE, key + "\\Object ID Map");
                if (entries.empty()) continue;
                ++maps;
                std::set<std::string> mapped;
                for (const auto& [file, id] : entries) mapped.insert(id);
                EXPECT_EQ(entries.size(), static_cast<size_t>(kFiles)) << component;
                // Shared identifiers collapse in the set: eight entries with one duplicate would
                // give 7 against 8.
                EXPECT_EQ(mapped.size(), entries.size()) << component;
                EXPECT_TRUE(MapEntries(HKEY_CURRENT_USER, key + "\\Object ID Map").empty()) << component;
                std::vector<std::string> stored = SubkeyNames(HKEY_CURRENT_USER, key + "\\Object");
                // Equality works both ways: an extra subkey is orphaned, and a missing one means
                // an identifier without stored results.
                EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), mapped) << component;
            }
            // Components with an empty map were skipped above, so this count catches an acquirer
            // whose map is missing.
            EXPECT_EQ(maps, static_cast<int>(acquirers.size()));
        });
    }
}

}  // namespace
