// Albums grouped by their stored tags, tags in show, and the CSV of album and show read back by
// Python's csv module, through the real binary on files tagged by ffmpeg and scanned with the
// Tags and Loudness acquirers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli_process.h"
#include "run_process.h"
#include "temp_prefix.h"

using clitest::CliResult;
using clitest::RunCli;
using nlohmann::json;

namespace {

using clitest::WithPrefix;

using clitest::JsonLines;

// The records of a CSV text as Python's csv module reads them, as JSON arrays of strings.
json PythonCsv(const testsupport::TempDir& dir, const std::string& csv) {
    const std::string file = dir.file("out.csv");
    std::ofstream(file, std::ios::binary) << csv;
    testsupport::ProcessResult r = testsupport::run_process(
        {"/usr/bin/python3", "-c",
         "import csv,json,sys\n"
         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
         "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
         file});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return json::parse(r.output);
}

struct Tagged {
    const char* name;
    std::vector<std::string> metadata;  // key=value
    double amplitude;                   // so that the tracks differ in loudness
};

class AlbumsByTag : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_media = new testsupport::TempDir("cli-albums");
        namespace fs = std::filesystem;
        fs::create_directories(s_media->file("cd1"));
        fs::create_directories(s_media->file("cd2"));
        const Tagged files[] = {
            // One album over two folders and three formats, its tracks named out of order.
            {"cd1/a.flac", {"album_artist=The Band", "artist=The Band feat. X", "album=Live", "disc=1", "track=2"}, 0.2},
            {"cd1/b.mp3", {"album_artist=The Band", "artist=The Band", "album=Live", "disc=1", "track=1"}, 0.5},
            {"cd2/c.opus", {"album_artist=The Band", "artist=The Band", "album=Live", "disc=2", "track=1"}, 0.3},
            // Fields a spreadsheet must get whole: a comma, quotes, a line break.
            {"cd2/d.flac", {"artist=Solo, Jr.", "album=The \"Quoted\" One", "title=Two\nlines"}, 0.4},
            {"cd2/e.wav", {"title=No album here"}, 0.1},
        };
        for (const Tagged& t : files) {
            std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                             "anoisesrc=color=pink:duration=4:seed=3:amplitude=" + std::to_string(t.amplitude),
                                             "-ac", "2"};
            for (const std::string& m : t.metadata) argv.insert(argv.end(), {"-metadata", m});
            argv.push_back(s_media->file(t.name));
            testsupport::ProcessResult r = testsupport::run_process(argv);
            ASSERT_EQ(r.exit_code, 0) << r.output;
        }
    }
    static void TearDownTestSuite() {
        delete s_media;
        s_media = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(RunCli(WithPrefix({"setup"})).exit_code, 0);
        CliResult scan = RunCli(WithPrefix({"scan", "--acquirer", "Tags", "--acquirer", "Loudness", "--", Media()}));
        ASSERT_EQ(scan.exit_code, 0) << scan.err;
    }
    static std::string Media() { return s_media->path(); }
    static std::string File(const std::string& name) {
        return std::filesystem::canonical(s_media->file(name)).string();
    }
    static testsupport::TempDir* s_media;
};
testsupport::TempDir* AlbumsByTag::s_media = nullptr;

const std::string kDash = " \u2013 ";

// Album artist + album make the album whatever the folders; tracks in disc and track order; a track
// without an album tag is an album of its own; the album's figures are those of the same tracks
// made one album by hand.
TEST_F(AlbumsByTag, GroupsByAlbumArtistAndAlbumAcrossFolders) {
    CliResult grouped = RunCli(WithPrefix({"album", "--album-by", "tag", "--json", Media()}));
    ASSERT_EQ(grouped.exit_code, 0) << grouped.err;
    std::vector<json> albums = JsonLines(grouped.out);
    ASSERT_EQ(albums.size(), 3u) << grouped.out;
    EXPECT_EQ(albums[0]["album"], "The Band" + kDash + "Live");
    EXPECT_EQ(albums[0]["untagged"], false);
    EXPECT_EQ(albums[0]["tracks"], json::array({File("cd1/b.mp3"), File("cd1/a.flac"), File("cd2/c.opus")}));
    EXPECT_EQ(albums[1]["album"], "Solo, Jr." + kDash + "The \"Quoted\" One");
    EXPECT_EQ(albums[2]["album"], File("cd2/e.wav"));
    EXPECT_EQ(albums[2]["untagged"], true);

    CliResult byHand = RunCli(WithPrefix({"album", "--json", File("cd1/a.flac"), File("cd1/b.mp3"), File("cd2/c.opus")}));
    ASSERT_EQ(byHand.exit_code, 0) << byHand.err;
    json same = json::parse(byHand.out);
    for (const char* figure : {"AlbumIntegratedLUFS", "AlbumGainDB", "AlbumPeak"})
        EXPECT_EQ(albums[0][figure], same[figure]) << figure;

    CliResult perDisc = RunCli(WithPrefix({"album", "--album-by", "tag", "--per-disc", "--json", Media()}));
    ASSERT_EQ(perDisc.exit_code, 0) << perDisc.err;
    std::vector<json> discs = JsonLines(perDisc.out);
    ASSERT_EQ(discs.size(), 4u);
    EXPECT_EQ(discs[0]["album"], "The Band" + kDash + "Live (disc 1)");
    EXPECT_EQ(discs[0]["tracks"], json::array({File("cd1/b.mp3"), File("cd1/a.flac")}));
    EXPECT_EQ(discs[1]["album"], "The Band" + kDash + "Live (disc 2)");
    EXPECT_EQ(discs[1]["disc"], 2);

    CliResult text = RunCli(WithPrefix({"album", "--album-by", "tag", Media()}));
    EXPECT_NE(text.out.find("The Band" + kDash + "Live: 3 tracks"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(File("cd2/e.wav") + " (no album tag): 1 track"), std::string::npos) << text.out;
}

// A track whose tags were never stored, or changed since, cannot be placed: it is named with what
// to do, the others are grouped, and the exit code says something was left out. --per-disc alone
// is a usage error.
TEST_F(AlbumsByTag, NamesTracksWithoutFreshStoredTags) {
    testsupport::TempDir dir("cli-albums-missing");
    const std::string untagged = dir.file("loudness-only.flac"), changed = dir.file("changed.flac");
    std::filesystem::copy_file(s_media->file("cd1/a.flac"), untagged);
    std::filesystem::copy_file(s_media->file("cd1/a.flac"), changed);
    ASSERT_EQ(RunCli(WithPrefix({"scan", "--acquirer", "Loudness", untagged})).exit_code, 0);
    ASSERT_EQ(RunCli(WithPrefix({"scan", "--acquirer", "Tags", "--acquirer", "Loudness", changed})).exit_code, 0);
    std::ofstream(changed, std::ios::app) << "x";

    CliResult r = RunCli(WithPrefix({"album", "--album-by", "tag", "--json", dir.path(), File("cd1/b.mp3")}));
    EXPECT_EQ(r.exit_code, 1);
    const std::string canonical = std::filesystem::canonical(dir.path()).string();
    EXPECT_NE(r.err.find(canonical + "/loudness-only.flac: no stored tags to group it by (scan it first)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(canonical + "/changed.flac: the file changed since its tags were read (scan it again)"),
              std::string::npos)
        << r.err;
    std::vector<json> albums = JsonLines(r.out);
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums[0]["tracks"], json::array({File("cd1/b.mp3")}));

    CliResult usage = RunCli(WithPrefix({"album", "--per-disc", Media()}));
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_NE(usage.err.find("use it with --album-by tag"), std::string::npos) << usage.err;
}

// show prints title, artist and album beside the figures, and the CSV of show and album reads back
// in Python with the values JSON gives, quotes, commas and line breaks included.
TEST_F(AlbumsByTag, ShowAndCsvCarryTheTagsWhole) {
    CliResult text = RunCli(WithPrefix({"show", File("cd1/a.flac")}));
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find("  The Band feat. X \u2014 Live   "), std::string::npos) << text.out;

    testsupport::TempDir dir("cli-albums-csv");
    CliResult shown = RunCli(WithPrefix({"show", "--json", Media()}));
    CliResult csv = RunCli(WithPrefix({"show", "--csv", Media()}));
    ASSERT_EQ(csv.exit_code, 0) << csv.err;
    EXPECT_EQ(csv.out.substr(0, 12), "file,status,");
    json rows = PythonCsv(dir, csv.out);
    std::vector<json> files = JsonLines(shown.out);
    ASSERT_EQ(rows.size(), files.size() + 1);
    const json& header = rows[0];
    size_t checked = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const json& row = rows[i + 1];
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(row[0], files[i]["file"]);
        EXPECT_EQ(row[1], "fresh");
        for (size_t c = 2; c < header.size(); ++c) {
            const std::string name = header[c];
            std::string expected;
            for (const char* acquirer : {"Tags", "Loudness"}) {
                const json& values = files[i]["acquirers"][acquirer]["values"];
                if (expected.empty() && values.contains(name))
                    expected = values[name].is_string() ? values[name].get<std::string>() : values[name].dump();
            }
            EXPECT_EQ(row[c], expected) << name << " of " << row[0];
            checked += !expected.empty();
        }
    }
    EXPECT_GT(checked, files.size() * 10);  // the comparison above is of values, not of empty cells
    EXPECT_EQ(rows[4][std::find(header.begin(), header.end(), "Title") - header.begin()], "Two\nlines");

    CliResult albums = RunCli(WithPrefix({"album", "--album-by", "tag", "--json", Media()}));
    CliResult albumCsv = RunCli(WithPrefix({"album", "--album-by", "tag", "--csv", Media()}));
    ASSERT_EQ(albumCsv.exit_code, 0) << albumCsv.err;
    json albumRows = PythonCsv(dir, albumCsv.out);
    std::vector<json> expected = JsonLines(albums.out);
    ASSERT_EQ(albumRows.size(), expected.size() + 1);
    EXPECT_EQ(albumRows[0], json::array({"album", "album artist", "album title", "disc", "tracks", "missing",
                                         "album loudness (LUFS)", "album gain (dB)", "album peak", "damaged",
                                         "album loudness range (LU)"}));
    for (size_t i = 0; i < expected.size(); ++i) {
        const json& row = albumRows[i + 1];
        EXPECT_EQ(row[0], expected[i]["album"]);
        EXPECT_EQ(row[1], expected[i]["albumArtist"]);
        EXPECT_EQ(row[2], expected[i]["albumTitle"]);
        EXPECT_EQ(row[4], std::to_string(expected[i]["tracks"].size()));
        EXPECT_EQ(row[6], expected[i]["AlbumIntegratedLUFS"]);
        EXPECT_EQ(row[7], expected[i]["AlbumGainDB"]);
        EXPECT_EQ(row[10], expected[i]["AlbumLoudnessRangeLU"]);
        EXPECT_EQ(row[8], expected[i]["AlbumPeak"]);
    }
}

}  // namespace
