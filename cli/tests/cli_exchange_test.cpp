// Results carried between prefixes: shards of a library, export and import through the real
// binary, on files made by ffmpeg, with the values checked byte for byte in the test's prefix.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "InfogleanAcquirers.h"
#include "cli_process.h"
#include "run_process.h"
#include "sharding.h"
#include "stored_results.h"
#include "stored_results_writer.h"
#include "temp_prefix.h"

namespace fs = std::filesystem;
using clitest::CliResult;
using nlohmann::json;

namespace {

// The prefix goes in front of the command, so a test's own list starts with the command's name and
// may end in paths.
CliResult Cli(const std::string& prefix, std::vector<std::string> args) {
    args.insert(args.begin(), {"--prefix", prefix});
    return clitest::RunCli(args);
}
// Without a prefix the command works on the test's own, the one the in-process
// cli::ReadStoredResults calls read back.
CliResult Cli(std::vector<std::string> args) { return Cli(testsupport::test_prefix(), std::move(args)); }

// One second of stereo sine. ASSERT_EQ returns only from this helper, so a failed ffmpeg marks the
// test as failed but a test body calling it goes on.
void MakeTone(const std::string& path, int frequency) {
    testsupport::ProcessResult r = testsupport::run_process(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "sine=frequency=" + std::to_string(frequency) + ":duration=1", "-ac", "2", path});
    ASSERT_EQ(r.exit_code, 0) << r.output;
}

// A file that cannot be opened reads as an empty string, so it shows up in the caller's comparison
// rather than here.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// The temporary stream is closed at the end of the statement, so the text is on file before the
// next command starts to read it.
void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// std::getline drops the line ends and adds no empty line after the last one: "a\nb\n" and "a\nb"
// both give two lines. A missing final line end therefore cannot be seen here, only in the raw
// text.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
// Puts an export back together from Lines; every line gets its end, the last one too, as an
// undamaged export has it.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The paths a command's JSON Lines name, in order.
std::vector<std::string> Files(const std::string& out) {
    std::vector<std::string> files;
    for (const std::string& line : Lines(out)) files.push_back(json::parse(line)["file"]);
    return files;
}

// fs::canonical throws for a path that does not exist, so the file must be made before its name is
// asked for here.
std::string Canonical(const std::string& path) { return fs::canonical(path).string(); }

// ---- shards ---------------------------------------------------------------------------------

TEST(Shards, EveryFileFallsInExactlyOneShardTheSameWhereverTheLibraryIs) {
    testsupport::TempDir here("shards"), there("shards-elsewhere");
    std::vector<std::string> names;
    // The tracks are spread over four folders by remainder: track 5 lands in "disc 1", track 6 in
    // "disc 2".
    for (int i = 0; i < 40; ++i) names.push_back("disc " + std::to_string(i % 4) + "/track " + std::to_string(i) + ".wav");
    names.push_back("Ünïcode/naïve café.flac");
    for (const std::string& name : names) {
        for (const auto* dir : {&here, &there}) {
            fs::create_directories(fs::path(dir->file(name)).parent_path());
            std::ofstream(dir->file(name)) << "x";  // collected by name: no decoding here
        }
    }
    for (unsigned count : {1u, 3u, 7u}) {
        // A multiset, because a file taken by two shards must count twice and spoil the comparison
        // with the names below; a set would hide it.
        std::multiset<std::string> taken;
        for (unsigned k = 1; k <= count; ++k) {
            std::set<std::string> inHere, inThere;
            for (const cli::MediaTarget& t : cli::CollectShard({here.path()}, {k, count})) {
                ASSERT_TRUE(t.problem.empty()) << t.path << ": " << t.problem;
                // The two roots differ, so only paths relative to their own root can be compared.
                inHere.insert(fs::relative(t.path, Canonical(here.path())).string());
            }
            // This root is given with a slash at its end, which must not change any file's shard
            // either.
            for (const cli::MediaTarget& t : cli::CollectShard({there.path() + "/"}, {k, count}))
                inThere.insert(fs::relative(t.path, Canonical(there.path())).string());
            EXPECT_EQ(inHere, inThere) << "shard " << k << "/" << count;
            // With 41 names over seven shards, one shard holding all of them would mean that the
            // names are not spread at all.
            if (count == 7) {
                EXPECT_LT(inHere.size(), names.size()) << "shard " << k << " took everything";
            }
            taken.insert(inHere.begin(), inHere.end());
        }
        EXPECT_EQ(taken, std::multiset<std::string>(names.begin(), names.end())) << "N = " << count;
    }
    // Whatever is added, the files already there keep their shards.
    std::map<std::string, unsigned> before;
    // Shard numbers can only be compared for the same N, so both passes use 7.
    for (unsigned k = 1; k <= 7; ++k)
        for (const cli::MediaTarget& t : cli::CollectShard({here.path()}, {k, 7})) before[t.path] = k;
    for (int i = 0; i < 10; ++i) std::ofstream(here.file("new " + std::to_string(i) + ".mp3")) << "x";
    // The added files are not in the map and are passed over; only paths seen in the first pass
    // are held to their old number.
    for (unsigned k = 1; k <= 7; ++k)
        for (const cli::MediaTarget& t : cli::CollectShard({here.path()}, {k, 7}))
            if (before.count(t.path)) {
                EXPECT_EQ(before[t.path], k) << t.path;
            }
}

TEST(Shards, TheHashIsFnv1aOfThePathBytesAndShardTextIsChecked) {
    // Published FNV-1a 64-bit test vectors: a worker of any version must agree with them.
    EXPECT_EQ(cli::Fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(cli::Fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(cli::Fnv1a64("foobar"), 0x85944171f73967e8ull);
    // The remainder runs from 0 to N-1 and shards from 1 to N, hence the added one: this hash
    // leaves 6 when divided by 7, so "foobar" belongs to shard 7.
    EXPECT_EQ(cli::ShardOf("foobar", 7), 0x85944171f73967e8ull % 7 + 1);

    // K must lie between 1 and N, so zero on either side is refused, and so are a sign, a missing
    // half and text after the number.
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"1/1", true}, {"3/7", true}, {"7/7", true}, {"0/3", false}, {"4/3", false}, {"1/0", false},
                 {"3", false},  {"a/3", false}, {"1/3x", false}, {"-1/3", false}, {"/3", false}, {"1/", false}};
    for (const Case& c : cases) EXPECT_EQ(cli::ParseShard(c.text).has_value(), c.valid) << c.text;
    // A malformed shard is a usage error, exit code 2, unlike the 1 given for a list file that
    // cannot be opened.
    CliResult bad = Cli({"scan", "--shard", "0/3", "."});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("--shard 0/3: expected K/N with 1 <= K <= N"), std::string::npos) << bad.err;
}

TEST(Shards, ScanTakesItsShardAndExactlyTheFilesOfAList) {
    testsupport::TempDir media("files-from");
    fs::create_directories(media.file("lib"));
    for (int i = 0; i < 6; ++i) MakeTone(media.file("lib/t" + std::to_string(i) + ".wav"), 300 + 50 * i);
    // A name with a line end in it cannot stand in a list of lines. In the JSON output it is
    // escaped, so Lines still finds one line per file.
    MakeTone(media.file("lib/odd\nname.wav"), 900);
    ASSERT_EQ(Cli({"setup"}).exit_code, 0);

    std::set<std::string> scanned;
    for (unsigned k = 1; k <= 3; ++k) {
        CliResult shard = Cli({"scan", "--json", "--acquirer", "checksum", "--shard",
                               std::to_string(k) + "/3", media.file("lib")});
        ASSERT_EQ(shard.exit_code, 0) << shard.err;
        std::set<std::string> expected;
        // The expected files come from the same collecting code called in-process, so this checks
        // that the command hands its K, N and folder on correctly.
        for (const cli::MediaTarget& t : cli::CollectShard({media.file("lib")}, {k, 3})) expected.insert(t.path);
        std::vector<std::string> files = Files(shard.out);
        EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expected) << "shard " << k;
        scanned.insert(files.begin(), files.end());
    }
    // Six tones and the oddly named one: together the three shards have left nothing out.
    EXPECT_EQ(scanned.size(), 7u);

    // One name a line, or NUL-separated for names that hold a line end.
    WriteAll(media.file("list.txt"), media.file("lib/t4.wav") + "\n\n" + media.file("lib/t1.wav") + "\n");
    // The list has an empty line, which must be skipped, and names t4 before t1, so the output has
    // to follow the list and not the sorted names.
    CliResult lines = Cli({"scan", "--json", "--acquirer", "checksum", "--files-from", media.file("list.txt")});
    ASSERT_EQ(lines.exit_code, 0) << lines.err;
    EXPECT_EQ(Files(lines.out), (std::vector<std::string>{Canonical(media.file("lib/t4.wav")),
                                                          Canonical(media.file("lib/t1.wav"))}));
    // The NUL is added as a string of length one because a "\0" literal would append nothing. None
    // follows the last name, which must still be taken.
    WriteAll(media.file("list.nul"), media.file("lib/odd\nname.wav") + std::string(1, '\0') + media.file("lib/t0.wav"));
    CliResult nul = Cli({"scan", "--json", "--acquirer", "checksum", "--null", "--files-from", media.file("list.nul")});
    ASSERT_EQ(nul.exit_code, 0) << nul.err;
    EXPECT_EQ(Files(nul.out), (std::vector<std::string>{Canonical(media.file("lib/odd\nname.wav")),
                                                        Canonical(media.file("lib/t0.wav"))}));

    // "-": the list on standard input.
    testsupport::ProcessResult piped = testsupport::run_process(
        {"/bin/sh", "-c", "printf '%s\\n' \"$1\" | \"$0\" --prefix \"$2\" scan --json --acquirer checksum --files-from -",
         INFOGLEAN_BINARY, media.file("lib/t5.wav"), testsupport::test_prefix()});
    // After sh -c the arguments become $0, $1 and $2: the binary, the file to list and the prefix.
    // Passing them so spares quoting them inside the script.
    ASSERT_EQ(piped.exit_code, 0) << piped.output;
    // The shard loop has already stored the checksum of t5.wav in this prefix, so the file must be
    // reported as fresh and counted under 0 scanned.
    EXPECT_NE(piped.output.find("\"file\":\"" + Canonical(media.file("lib/t5.wav")) + "\",\"status\":\"fresh\""),
              std::string::npos) << piped.output;
    EXPECT_NE(piped.output.find(": 0 scanned, 1 fresh"), std::string::npos) << piped.output;

    CliResult missing = Cli({"scan", "--files-from", media.file("no such list")});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("no such list: No such file or directory"), std::string::npos) << missing.err;
    // With neither a path nor a list the command line itself is wrong, so this ends with 2, where
    // the unreadable list above ended with 1.
    CliResult nothing = Cli({"scan"});
    EXPECT_EQ(nothing.exit_code, 2);
    EXPECT_NE(nothing.err.find("nothing to scan"), std::string::npos) << nothing.err;
}

// ---- export and import ----------------------------------------------------------------------

// Each case runs with one thread writing and with several.
class Exchange : public testing::TestWithParam<unsigned> {
protected:
    // A fatal failure in here, also one inside MakeTone, keeps googletest from running the test
    // body, so the tests can rely on all of it.
    void SetUp() override {
        fs::create_directories(m_media.file("lib/sub"));
        MakeTone(m_media.file("lib/a.flac"), 440);
        MakeTone(m_media.file("lib/sub/b.wav"), 660);
        // Stored results are looked up by path text, so the tests build their keys from the
        // canonical folder, the form in which the commands name files.
        m_lib = Canonical(m_media.file("lib"));
        // Both prefixes are set up but only the test's own is scanned; the other stays without
        // results until a test imports into it.
        for (const std::string& prefix : {testsupport::test_prefix(), Other()}) {
            CliResult setup = Cli(prefix, {"setup"});
            ASSERT_EQ(setup.exit_code, 0) << setup.err;
        }
        // Two files with two acquirers make four stored results, and the counts expected in the
        // tests' messages are built on that.
        CliResult scan = Cli({"scan", m_lib, "--acquirer", "checksum", "--acquirer", "loudness"});
        ASSERT_EQ(scan.exit_code, 0) << scan.err;
    }
    // The prefix is a folder inside m_other, which leaves room beside it for a mounted library or
    // a further prefix.
    std::string Other() const { return m_other.file("prefix"); }
    // An import's arguments, with the test's --jobs.
    std::vector<std::string> ImportArgs(std::vector<std::string> args) const {
        args.insert(args.begin(), "import");
        args.insert(args.end(), {"--jobs", std::to_string(GetParam())});
        return args;
    }
    std::string File(const std::string& name) const { return m_media.file(name); }
    // Given no paths in `more`, the command exports all that the prefix holds, not just one
    // library.
    CliResult Export(const std::string& prefix, const std::string& out, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"export", "--out", out};
        args.insert(args.end(), more.begin(), more.end());
        return Cli(prefix, args);
    }

    // googletest makes a new fixture object for each test and parameter, so these folders are
    // never shared between tests.
    testsupport::TempDir m_media{"exchange"}, m_other{"exchange-other"};
    std::string m_lib;
};

// The values are written straight to the registry, exported, imported into an empty prefix,
// exported again and brought back to where they came from. Text output is compared on the way, and
// names, types, bytes and terminators at the end.
TEST_P(Exchange, ARoundTripKeepsEveryValueByteForByte) {
    // Values no acquirer writes but a registry holds: a name and a string that are not UTF-8,
    // a string without its terminator, a string holding a NUL, another registry type, and bytes.
    const std::string a = m_lib + "/a.flac";
    // Results under a file name that is not UTF-8 (Latin-1 "café"): the manager cannot be given
    // one, but a registry can hold it.
    const std::string latin1 = m_lib + "/caf\xE9.wav";
    {
        // The entry borrows the checksum results of a.flac, so it is a complete set under a name
        // for which there is no file.
        cli::StoredResultsWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Replace(CLSID_ChecksumAcquirer, latin1, cli::ReadStoredResults(CLSID_ChecksumAcquirer, a),
                                   error)) << error;
        ASSERT_TRUE(writer.Commit(error)) << error;
    }
    // The odd values are added to a real scan's results, so the set is already complete, as
    // asserted here, before anything unusual joins it.
    cli::StoredResults odd = cli::ReadStoredResults(CLSID_ChecksumAcquirer, a);
    ASSERT_TRUE(odd.Complete());
    // The number of closing NULs is held apart from the bytes, so a string stored with none, one
    // or two of them has to come back with the same number.
    auto add = [&](std::string name, DWORD type, std::string bytes, BYTE terminators) {
        cli::StoredValue v;
        v.name = std::move(name);
        v.registryType = type;
        v.data.assign(bytes.begin(), bytes.end());
        v.terminators = terminators;
        odd.values.push_back(std::move(v));
    };
    add("Caf\xE9", REG_SZ, "latin-1 \xE9t\xE9", 1);
    add("Unterminated", REG_SZ, "no NUL", 0);
    // The length is given because the text holds a NUL: three bytes, the NUL and five more make 9.
    // Without it the string would end after "two".
    add("Inner", REG_SZ, std::string("two\0parts", 9), 2);
    // Here the closing NUL is part of the data, six characters and one NUL making 7 bytes, and so
    // the terminator count is 0.
    add("Expand", REG_EXPAND_SZ, std::string("%HOME%\0", 7), 0);
    // Larger than a reader's first buffers, and values after them.
    const std::string longName(300, 'N'), large(20000, '\xA5');
    add(longName, REG_BINARY, large, 0);
    add("Large", REG_BINARY, large + "end", 0);
    add("Bytes", REG_BINARY, std::string("\0\xFF\x80 ", 4), 0);
    {
        cli::StoredResultsWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Replace(CLSID_ChecksumAcquirer, a, odd, error)) << error;
        ASSERT_TRUE(writer.Commit(error)) << error;
    }
    // The snapshot is read back from the registry after both commits, so the later comparison is
    // between two stored states and not with what the test meant to write.
    const std::map<std::string, cli::StoredResults> before = {
        {"checksum a", cli::ReadStoredResults(CLSID_ChecksumAcquirer, a)},
        {"loudness a", cli::ReadStoredResults(CLSID_LoudnessAcquirer, a)},
        {"checksum b", cli::ReadStoredResults(CLSID_ChecksumAcquirer, m_lib + "/sub/b.wav")},
        {"checksum latin-1", cli::ReadStoredResults(CLSID_ChecksumAcquirer, latin1)}};
    ASSERT_TRUE(before.at("checksum latin-1").Complete());
    // Equal counts and every name found together mean that nothing was lost or added while
    // storing, before export has any part in it.
    ASSERT_EQ(before.at("checksum a").values.size(), odd.values.size());
    for (const cli::StoredValue& v : odd.values) {
        const cli::StoredValue* read = before.at("checksum a").Find(v.name.c_str());
        ASSERT_NE(read, nullptr) << v.name;
        EXPECT_EQ(read->data, v.data) << v.name;
    }

    CliResult exported = Export(testsupport::test_prefix(), File("all.jsonl"));
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    // a.flac and b.wav have two results each and the Latin-1 name has one: 5 results for 3 files.
    EXPECT_NE(exported.err.find("exported 3 files (5 acquirer results)"), std::string::npos) << exported.err;
    std::vector<std::string> lines = Lines(ReadAll(File("all.jsonl")));
    // One header, three files and one closing line. That this equals the number of results is
    // chance.
    ASSERT_EQ(lines.size(), 5u);
    // Parsed values are compared, so the order of the keys within the line does not matter.
    EXPECT_EQ(json::parse(lines[0]), json::parse(R"({"format":"infoglean-results","version":1,"paths":"absolute"})"));
    EXPECT_EQ(json::parse(lines[4]), json::parse(R"({"end":true,"files":3})"));
    size_t named = 0;
    // The header, the closing line and files with a plain "path" have no "path_base64" and fall
    // back to the empty string, so only names sent as base64 are counted.
    for (const std::string& line : Lines(ReadAll(File("all.jsonl"))))
        if (json::parse(line).value("path_base64", "") != "") ++named;
    EXPECT_EQ(named, 1u) << "the Latin-1 name goes as base64";

    // Into an empty prefix: what show prints is the same, and so is the export made from it.
    CliResult imported = Cli(Other(), ImportArgs({File("all.jsonl")}));
    ASSERT_EQ(imported.exit_code, 0) << imported.err;
    CliResult shownHere = Cli({"show", "--json", m_lib}), shownThere = Cli(Other(), {"show", "--json", m_lib});
    ASSERT_EQ(shownHere.exit_code, 0) << shownHere.err;
    EXPECT_EQ(shownThere.out, shownHere.out);
    ASSERT_EQ(Export(Other(), File("again.jsonl")).exit_code, 0);
    // Equal bytes also mean that the order of files and values in an export does not depend on
    // which prefix it came from or how many threads filled it.
    EXPECT_EQ(ReadAll(File("again.jsonl")), ReadAll(File("all.jsonl")));

    // Back into this prefix after its results are gone: every value's type and bytes as before.
    {
        cli::StoredResultsWriter writer;
        std::string error;
        // Replacing results with an empty set removes them, as the read after the commit confirms.
        // Only a.flac is emptied; the other two files keep theirs.
        ASSERT_TRUE(writer.Replace(CLSID_ChecksumAcquirer, a, {}, error)) << error;
        ASSERT_TRUE(writer.Replace(CLSID_LoudnessAcquirer, a, {}, error)) << error;
        ASSERT_TRUE(writer.Commit(error)) << error;
    }
    ASSERT_TRUE(cli::ReadStoredResults(CLSID_ChecksumAcquirer, a).values.empty());
    CliResult back = Cli(ImportArgs({File("again.jsonl")}));
    ASSERT_EQ(back.exit_code, 0) << back.err;
    // The two results of a.flac were gone and are imported. Those of b.wav and of the Latin-1 name
    // are stored with the same scan time, and a tie keeps what is there: 2 and 1 make the 3 kept.
    EXPECT_NE(back.err.find("3 files: 2 acquirer results imported, 3 kept"), std::string::npos) << back.err;
    const std::map<std::string, cli::StoredResults> after = {
        {"checksum a", cli::ReadStoredResults(CLSID_ChecksumAcquirer, a)},
        {"loudness a", cli::ReadStoredResults(CLSID_LoudnessAcquirer, a)},
        {"checksum b", cli::ReadStoredResults(CLSID_ChecksumAcquirer, m_lib + "/sub/b.wav")},
        {"checksum latin-1", cli::ReadStoredResults(CLSID_ChecksumAcquirer, latin1)}};
    for (const auto& [which, results] : before) {
        const std::vector<cli::StoredValue>& was = results.values;
        const std::vector<cli::StoredValue>& is = after.at(which).values;
        // This has to be an ASSERT, as the loop below indexes both lists by the same number.
        // Comparing by position also checks the order of the values.
        ASSERT_EQ(is.size(), was.size()) << which;
        for (size_t i = 0; i < was.size(); ++i) {
            EXPECT_EQ(is[i].name, was[i].name) << which;
            EXPECT_EQ(is[i].registryType, was[i].registryType) << which << " " << was[i].name;
            EXPECT_EQ(is[i].data, was[i].data) << which << " " << was[i].name;
            EXPECT_EQ(is[i].terminators, was[i].terminators) << which << " " << was[i].name;
        }
    }
}

// An export's line for a file with each acquirer's ScannedAt and a marker value set.
std::string Restamped(const std::string& line, const std::map<std::string, std::string>& scannedAtByAcquirer,
                      const std::string& marker) {
    json file = json::parse(line);
    // The loops take references so that the changes land in `file` itself; a copy would be altered
    // and thrown away.
    for (json& a : file["acquirers"]) {
        auto it = scannedAtByAcquirer.find(a["name"]);
        // An acquirer that is not in the map keeps both its time and its duration.
        if (it == scannedAtByAcquirer.end()) continue;
        for (json& v : a["values"]) {
            if (v["name"] == "ScannedAt") v["value"] = it->second;
            if (v["name"] == "DurationSeconds") v["value"] = marker;
        }
    }
    // dump() without an indent gives a single line, which the export's one-record-a-line form
    // needs.
    return file.dump();
}

// The marker sits in DurationSeconds, so each read tells whose results are stored: "later" or
// "same time" from an import, "1.000" from the real scan of the one-second tone.
TEST_P(Exchange, TheLaterScanWinsPerAcquirerAndAnImportTwiceChangesNothing) {
    ASSERT_EQ(Export(testsupport::test_prefix(), File("mine.jsonl"), {m_lib + "/a.flac"}).exit_code, 0);
    std::vector<std::string> lines = Lines(ReadAll(File("mine.jsonl")));
    ASSERT_EQ(lines.size(), 3u);
    // Both times are read before any import, since the tie needs the ones the scan itself stored.
    const std::string storedChecksum =
        cli::ReadStoredResults(CLSID_ChecksumAcquirer, m_lib + "/a.flac").Text("ScannedAt");
    const std::string stored = cli::ReadStoredResults(CLSID_LoudnessAcquirer, m_lib + "/a.flac").Text("ScannedAt");
    // Checksum's results scanned later elsewhere, Loudness's earlier, and both as stored.
    lines[1] = Restamped(lines[1], {{"Checksum", "2099-01-01T00:00:00Z"}, {"Loudness", "2000-01-01T00:00:00Z"}},
                         "later");
    WriteAll(File("theirs.jsonl"), Joined(lines));
    // This starts from the line already changed, but both times and both markers are overwritten
    // again, so nothing of "later" is left in the tie.
    lines[1] = Restamped(lines[1], {{"Checksum", storedChecksum}, {"Loudness", stored}}, "same time");
    WriteAll(File("tie.jsonl"), Joined(lines));

    CliResult merged = Cli(ImportArgs({File("theirs.jsonl")}));
    ASSERT_EQ(merged.exit_code, 0) << merged.err;
    // The choice is made for each acquirer and not for the file: Checksum's 2099 beats the stored
    // time, while Loudness's 2000 loses to it.
    EXPECT_NE(merged.err.find("1 file: 1 acquirer result imported, 1 kept"), std::string::npos) << merged.err;
    EXPECT_EQ(cli::ReadStoredResults(CLSID_ChecksumAcquirer, m_lib + "/a.flac").Text("DurationSeconds"), "later");
    EXPECT_EQ(cli::ReadStoredResults(CLSID_LoudnessAcquirer, m_lib + "/a.flac").Text("DurationSeconds"), "1.000");
    EXPECT_EQ(cli::ReadStoredResults(CLSID_LoudnessAcquirer, m_lib + "/a.flac").Text("ScannedAt"), stored);

    ASSERT_EQ(Export(testsupport::test_prefix(), File("merged.jsonl")).exit_code, 0);
    // The first file now meets its own 2099 for Checksum and a newer Loudness. The second has an
    // older Checksum and an equal Loudness, whose differing marker must not get in. So each gives
    // 0 imported and 2 kept.
    for (const char* again : {"theirs.jsonl", "tie.jsonl"}) {
        CliResult twice = Cli(ImportArgs({File(again)}));
        ASSERT_EQ(twice.exit_code, 0) << twice.err;
        EXPECT_NE(twice.err.find("0 acquirer results imported, 2 kept"), std::string::npos) << again << twice.err;
        ASSERT_EQ(Export(testsupport::test_prefix(), File("after.jsonl")).exit_code, 0);
        EXPECT_EQ(ReadAll(File("after.jsonl")), ReadAll(File("merged.jsonl"))) << again;
    }
}

// Root writes past every permission: the import runs as nobody, into a prefix it may only read.
TEST_P(Exchange, AnImportOrScanIntoAPrefixTheUserCannotWriteSaysWhy) {
    if (std::string why = clitest::UnprivilegedUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(Export(testsupport::test_prefix(), File("all.jsonl")).exit_code, 0);
    // The other user has to enter this folder and read the export, or the import would fail for a
    // reason other than the prefix.
    fs::permissions(m_media.path(), fs::perms(0755));
    fs::permissions(File("all.jsonl"), fs::perms(0644));
    // The prefix and the folder above it stay readable and enterable for everyone, but writable
    // only for their owner.
    for (const std::string& folder : {m_other.path(), Other()}) fs::permissions(folder, fs::perms(0755));
    for (const auto& e : fs::recursive_directory_iterator(Other()))
        fs::permissions(e.path(), e.is_directory() ? fs::perms(0755) : fs::perms(0644));

    // The prefix was only set up: its per-user registry file is not there, nor can this user make it.
    ASSERT_FALSE(fs::exists(Other() + "/registry/user.db"));
    std::vector<std::string> importArgs = ImportArgs({File("all.jsonl")});
    // RunCliUnprivileged passes its arguments on as they are, so the prefix has to be put in front
    // here.
    importArgs.insert(importArgs.begin(), {"--prefix", Other()});
    CliResult refused = clitest::RunCliUnprivileged(importArgs);
    EXPECT_EQ(refused.exit_code, 1) << refused.err;
    const std::string why = "no object identifier could be made for it: the prefix's registry cannot be opened";
    const size_t at = refused.err.find(why);
    EXPECT_NE(at, std::string::npos) << refused.err;
    // Every thread fails on its first file; the failure is told once, and nothing went in.
    EXPECT_EQ(refused.err.find(why, at + 1), std::string::npos) << refused.err;
    // The search for a second telling begins one past the first; had there been no first, npos + 1
    // wraps to 0 and the whole text is searched.
    EXPECT_NE(refused.err.find("; 0 other files were imported, the rest not"), std::string::npos) << refused.err;
    // scan gives the reason on the file's own line in its output, while import writes it to the
    // error stream.
    CliResult scanned = clitest::RunCliUnprivileged({"--prefix", Other(), "scan", m_lib + "/a.flac"});
    EXPECT_EQ(scanned.exit_code, 1) << scanned.out;
    EXPECT_NE(scanned.out.find("a.flac: the results cannot be stored: the prefix's registry cannot be opened"),
              std::string::npos)
        << scanned.out;
    // This runs as the test's own user, who can read the prefix, so "no stored results" says
    // something about its contents.
    CliResult shown = Cli(Other(), {"show", m_lib + "/a.flac"});
    EXPECT_NE(shown.out.find("(no stored results)"), std::string::npos) << shown.out;
}

TEST_P(Exchange, ADamagedOrTruncatedExportIsRefusedWholeNamingItsLine) {
    ASSERT_EQ(Export(testsupport::test_prefix(), File("good.jsonl")).exit_code, 0);
    const std::string good = ReadAll(File("good.jsonl"));
    const std::vector<std::string> lines = Lines(good);
    // The header, a.flac, b.wav and the closing line; the line numbers expected below count from
    // 1.
    ASSERT_EQ(lines.size(), 4u);
    std::string badBase64 = lines[2];
    size_t at = badBase64.find("\"base64\":\"");
    ASSERT_NE(at, std::string::npos);
    // The searched text is 10 characters long, so the "!" becomes the first character of the
    // encoded data, and it is not in the base64 alphabet.
    badBase64.insert(at + 10, "!");
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        {"cut inside a line", good.substr(0, good.size() - lines[3].size() - 40), "line 3: "},
        {"cut after a line", Joined({lines[0], lines[1], lines[2]}), "line 4: the export ends without its last line"},
        {"last line without its end", good.substr(0, good.size() - 1), "line 4: the line is cut off"},
        {"bytes not base64", Joined({lines[0], lines[1], badBase64, lines[3]}), "line 3: \"base64\" is not base64"},
        {"a file left out", Joined({lines[0], lines[2], lines[3]}), "line 3: the last line counts 2 files, but 1"},
        {"a file twice", Joined({lines[0], lines[1], lines[1], lines[3]}), "comes twice (first on line 2)"},
        {"not an export", "{\"hello\":1}\n", "line 1: not an infoglean results export"},
        {"a newer format", Joined({R"({"format":"infoglean-results","version":2,"paths":"absolute"})", lines[1],
                                   lines[3]}),
         "format version 2, but this infoglean reads version 1"},
    };
    // All cases go into the same prefix, so anything one of them let in would also show in those
    // after it.
    for (const Case& c : cases) {
        WriteAll(File("bad.jsonl"), c.text);
        CliResult refused = Cli(Other(), ImportArgs({File("bad.jsonl")}));
        EXPECT_EQ(refused.exit_code, 1) << c.what;
        EXPECT_NE(refused.err.find(File("bad.jsonl") + ": "), std::string::npos) << c.what << ": " << refused.err;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << c.what << ": " << refused.err;
        EXPECT_NE(refused.err.find("nothing of it was imported"), std::string::npos) << c.what;
        // Not even the files before the damage.
        CliResult shown = Cli(Other(), {"show", "--json", m_lib});
        // show ends with 1 when nothing is stored for what it was asked about, and each line it
        // prints must say so too.
        EXPECT_EQ(shown.exit_code, 1) << c.what;
        for (const std::string& line : Lines(shown.out)) EXPECT_FALSE(json::parse(line)["stored"]) << c.what << line;
    }
    // The undamaged export goes into that same prefix, so the refusals came from the damage and
    // not from the prefix.
    CliResult fine = Cli(Other(), ImportArgs({File("good.jsonl")}));
    EXPECT_EQ(fine.exit_code, 0) << fine.err;
}

TEST_P(Exchange, PathsRelativeToALibraryMountedElsewhereStayFresh) {
    CliResult exported = Export(testsupport::test_prefix(), File("rel.jsonl"), {"--relative-to", m_lib});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    EXPECT_EQ(json::parse(Lines(ReadAll(File("rel.jsonl")))[1])["path"], "a.flac");

    // The same files, sizes and modification times kept, under another path.
    const std::string mount = m_other.file("mnt/music");
    // Only the parent is made; the recursive copy makes the last folder itself.
    fs::create_directories(fs::path(mount).parent_path());
    fs::copy(m_lib, mount, fs::copy_options::recursive);
    // A copy gets new modification times, and with those the imported results would count as
    // stale.
    for (const char* name : {"a.flac", "sub/b.wav"}) {
        struct stat st;
        ASSERT_EQ(stat((m_lib + "/" + name).c_str(), &st), 0);
        // utimensat takes the access time first and the modification time second; both get the
        // original's modification time, down to the nanosecond.
        timespec times[2] = {st.st_mtim, st.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, (mount + "/" + name).c_str(), times, 0), 0);
    }
    // Without a root there is nothing to join the relative paths to, so the import is refused
    // instead of guessing a folder.
    CliResult unmapped = Cli(Other(), ImportArgs({File("rel.jsonl")}));
    EXPECT_EQ(unmapped.exit_code, 1);
    EXPECT_NE(unmapped.err.find("its paths are relative"), std::string::npos) << unmapped.err;

    CliResult imported = Cli(Other(), ImportArgs({File("rel.jsonl"), "--root", mount}));
    ASSERT_EQ(imported.exit_code, 0) << imported.err;
    CliResult shown = Cli(Other(), {"show", "--json", mount});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    std::vector<std::string> files;
    for (const std::string& line : Lines(shown.out)) {
        json file = json::parse(line);
        EXPECT_FALSE(file["stale"]) << line;
        files.push_back(file["file"]);
    }
    EXPECT_EQ(files, (std::vector<std::string>{Canonical(mount) + "/a.flac", Canonical(mount) + "/sub/b.wav"}));
    // The acquirers are the ones SetUp scanned with, so a "fresh" on every line means that the
    // imported results stand in for a scan here.
    CliResult rescan = Cli(Other(), {"scan", "--json", mount, "--acquirer", "checksum", "--acquirer", "loudness"});
    ASSERT_EQ(rescan.exit_code, 0) << rescan.err;
    for (const std::string& line : Lines(rescan.out)) EXPECT_EQ(json::parse(line)["status"], "fresh") << line;

    // a.flac lies above the "sub" folder and so has no path below it; the export fails and names
    // the file.
    CliResult outside = Export(testsupport::test_prefix(), File("x.jsonl"), {"--relative-to", m_lib + "/sub"});
    EXPECT_EQ(outside.exit_code, 1);
    EXPECT_NE(outside.err.find(m_lib + "/a.flac: not under --relative-to"), std::string::npos) << outside.err;
}

// Files written on many threads land exactly as on one: every value's type and bytes, each
// file's own results under its own key, and the same summary.
TEST_P(Exchange, ManyThreadsWriteWhatOneThreadWrites) {
    ASSERT_EQ(Export(testsupport::test_prefix(), File("two.jsonl")).exit_code, 0);
    std::vector<std::string> lines = Lines(ReadAll(File("two.jsonl")));
    ASSERT_EQ(lines.size(), 4u);
    // The two real files and 40 copies of their results under paths of their own (not here), each
    // copy marked with its number so that results written under another file's key would show.
    std::vector<std::string> many = {lines[0], lines[1], lines[2]};
    const int copies = 40;
    for (int i = 0; i < copies; ++i) {
        // Even copies take the results of a.flac and odd ones those of b.wav: copy 7 comes from
        // lines[2] and is stored as "copies/7.flac" with the marker "copy 7".
        json file = json::parse(lines[1 + i % 2]);
        file["path"] = m_lib + "/copies/" + std::to_string(i) + ".flac";
        for (json& a : file["acquirers"])
            for (json& v : a["values"])
                if (v["name"] == "DurationSeconds") v["value"] = "copy " + std::to_string(i);
        many.push_back(file.dump());
    }
    // The closing count must match the lines or the import is refused: 40 copies and the 2 real
    // files make 42.
    many.push_back(json{{"end", true}, {"files", copies + 2}}.dump());
    WriteAll(File("many.jsonl"), Joined(many));

    const std::string onePrefix = m_other.file("one-thread");
    std::string oneSummary;
    // The single-threaded import comes first, because its summary is what the other one is
    // compared with.
    for (const std::string& prefix : {onePrefix, Other()}) {
        // SetUp has already set up the other prefix; this one is new.
        if (prefix == onePrefix) {
            ASSERT_EQ(Cli(prefix, {"setup"}).exit_code, 0);
        }
        // At least eight threads are used whatever the parameter is, so the runs with 1 and with 4
        // both compare one thread with eight.
        std::vector<std::string> args = {"import", File("many.jsonl"), "--jobs",
                                         prefix == onePrefix ? "1" : std::to_string(std::max(8u, GetParam()))};
        CliResult imported = Cli(prefix, args);
        ASSERT_EQ(imported.exit_code, 0) << imported.err;
        // 42 files with two results each make 84, and none are kept because both prefixes start
        // empty.
        EXPECT_NE(imported.err.find("42 files: 84 acquirer results imported, 0 kept"), std::string::npos)
            << imported.err;
        if (prefix == onePrefix) oneSummary = imported.err;
        else EXPECT_EQ(imported.err, oneSummary);
    }
    ASSERT_EQ(Export(onePrefix, File("from-one.jsonl")).exit_code, 0);
    ASSERT_EQ(Export(Other(), File("from-many.jsonl")).exit_code, 0);
    const std::string fromOne = ReadAll(File("from-one.jsonl"));
    // 40 copies, 2 real files, the header and the closing line: 44 lines.
    EXPECT_EQ(Lines(fromOne).size(), size_t(copies + 4));
    EXPECT_EQ(ReadAll(File("from-many.jsonl")), fromOne);
    size_t marked = 0;
    for (const std::string& line : Lines(fromOne)) {
        json file = json::parse(line);
        const std::string path = file.value("path", "");
        // The header and the closing line have no path and the two real files have no marker, so
        // all four are passed over.
        if (path.find("/copies/") == std::string::npos) continue;
        // The number comes from the file's name, so "7.flac" must hold "copy 7"; results stored
        // under another key would not match.
        const std::string mark = "copy " + fs::path(path).stem().string();
        for (const json& a : file["acquirers"])
            for (const json& v : a["values"])
                if (v["name"] == "DurationSeconds") {
                    EXPECT_EQ(v["value"], mark) << path;
                    ++marked;
                }
    }
    // Without this count the loop would also pass if it matched nothing; two markers for each of
    // 40 copies make 80.
    EXPECT_EQ(marked, size_t(2 * copies));  // Checksum and Loudness each tell the duration
}

// Each test runs twice, with names ending in "1Threads" and "4Threads"; googletest allows only
// letters, digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(Jobs, Exchange, testing::Values(1u, 4u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return std::to_string(info.param) + "Threads";
                         });

}  // namespace
