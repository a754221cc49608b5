// How tracks make albums by their tags, and the CSV that `album` and `show` write, read back by
// Python's csv module as a spreadsheet would read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "album_grouping.h"
#include "csv_table.h"
#include "run_process.h"
#include "temp_prefix.h"

namespace {

using cli::Album;
using cli::TaggedTrack;
using cli::TrackTags;

// Disc and track default to 0, which the cases below use for a track with no number.
TaggedTrack Track(const std::string& path, const std::string& albumArtist, const std::string& artist,
                  const std::string& album, DWORD disc = 0, DWORD track = 0, bool compilation = false) {
    TrackTags tags;
    tags.albumArtist = albumArtist;
    tags.artist = artist;
    tags.album = album;
    tags.disc = disc;
    tags.track = track;
    tags.compilation = compilation;
    return {{path, ""}, tags};
}

// The defaulted comparison goes through the vector in order, so the same tracks in another order
// are a mismatch.
struct Grouped {
    std::string name;
    std::vector<std::string> tracks;
    bool operator==(const Grouped&) const = default;
};

// Lets a failed comparison print readable albums, such as "{Solo – Live: b1 b2}", instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Grouped& g) {
    out << "{" << g.name << ":";
    for (const std::string& t : g.tracks) out << " " << t;
    return out << "}";
}

// Folds the untagged flag into the name, so one comparison covers name, flag and tracks: an
// untagged album "x" becomes "x [untagged]".
std::vector<Grouped> Simplified(const std::vector<Album>& albums) {
    std::vector<Grouped> out;
    for (const Album& a : albums) {
        Grouped g{a.name + (a.untagged ? " [untagged]" : ""), {}};
        for (const cli::MediaTarget& t : a.tracks) g.tracks.push_back(t.path);
        out.push_back(g);
    }
    return out;
}

struct GroupingCase {
    const char* what;
    std::vector<TaggedTrack> tracks;
    bool perDisc;
    std::vector<Grouped> expected;
};

TEST(AlbumGrouping, ByTags) {
    const std::string dash = " \u2013 ";
    // Albums are expected in the order their first track was given, not by name or disc. In the
    // per-disc case d2t1 comes first in the input, so disc 2 leads; within disc 1, d1t1 still
    // moves ahead of d1t2. With perDisc false the same four tracks make one album, sorted none,
    // d1t1, d1t2, d2t1. An album tag of two spaces counts as absent, so "y" stands alone.
    const GroupingCase cases[] = {
        {"album artist decides over differing track artists; the artist stands in when absent",
         {Track("a1", "Band", "Band feat. X", "Live"), Track("b1", "", "Solo", "Live"),
          Track("a2", "Band", "Band", "Live"), Track("b2", "", "Solo", "Live")},
         false,
         {{"Band" + dash + "Live", {"a1", "a2"}}, {"Solo" + dash + "Live", {"b1", "b2"}}}},
        {"tracks without an album tag are albums of their own, named by their path",
         {Track("x", "", "Someone", ""), Track("y", "", "Someone", "  "), Track("z", "", "Someone", "Set")},
         false,
         {{"x [untagged]", {"x"}}, {"y [untagged]", {"y"}}, {"Someone" + dash + "Set", {"z"}}}},
        {"stray spaces do not split an album; case does (a different tag)",
         {Track("1", "Band ", "", "Live"), Track("2", "Band", "", " Live"), Track("3", "band", "", "Live")},
         false,
         {{"Band" + dash + "Live", {"1", "2"}}, {"band" + dash + "Live", {"3"}}}},
        {"a compilation without an album artist stays together",
         {Track("c1", "", "One", "Hits", 0, 1, true), Track("c2", "", "Two", "Hits", 0, 2, true)},
         false,
         {{"Various Artists" + dash + "Hits", {"c1", "c2"}}}},
        {"tracks come in disc and track order, unnumbered ones first in the order found",
         {Track("d2t1", "B", "", "A", 2, 1), Track("d1t2", "B", "", "A", 1, 2), Track("none", "B", "", "A"),
          Track("d1t1", "B", "", "A", 1, 1)},
         false,
         {{"B" + dash + "A", {"none", "d1t1", "d1t2", "d2t1"}}}},
        {"per disc: one album per disc number, an untagged disc its own",
         {Track("d2t1", "B", "", "A", 2, 1), Track("d1t2", "B", "", "A", 1, 2), Track("none", "B", "", "A"),
          Track("d1t1", "B", "", "A", 1, 1)},
         true,
         {{"B" + dash + "A (disc 2)", {"d2t1"}}, {"B" + dash + "A (disc 1)", {"d1t1", "d1t2"}}, {"B" + dash + "A", {"none"}}}},
        {"no artist at all: the album's title alone", {Track("t", "", "", "Field Recordings")}, false,
         {{"Field Recordings", {"t"}}}},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; its
    // description is printed with the failure.
    for (const GroupingCase& c : cases)
        EXPECT_EQ(Simplified(cli::GroupByTags(c.tracks, c.perDisc)), c.expected) << c.what;
}

// Folder mode as `album` always grouped: the files given loose first, then one album per folder,
// its files at any depth; a file that cannot be used stays in its album with its reason.
TEST(AlbumGrouping, ByFolder) {
    testsupport::TempDir dir("grouping");
    namespace fs = std::filesystem;
    fs::create_directories(dir.file("one/cd2"));
    fs::create_directories(dir.file("two"));
    // The contents are a single letter, so the expected albums rest on names and places, not on
    // audio. notes.txt is there to be left out: no expected album holds it.
    for (const char* name : {"one/a.flac", "one/cd2/b.mp3", "two/c.opus", "loose.wav", "one/notes.txt"})
        std::ofstream(dir.file(name)) << "x";
    // Track paths are expected resolved, while album names keep the folder as it was given.
    // Without this the comparison would fail where the temporary folder is reached through a link.
    const std::string canonicalDir = fs::canonical(dir.path()).string();
    // The loose files are given second and last, yet both are expected in the first album, in that
    // order; the folders follow in the order given.
    cli::AlbumSet set = cli::GroupAlbums({dir.file("one"), dir.file("loose.wav"), dir.file("two"), dir.file("gone.flac")},
                                         cli::AlbumGrouping{});
    EXPECT_TRUE(set.unplaced.empty());
    // ASSERT, because the lines below index into the albums and would read past the end if one
    // were missing.
    ASSERT_EQ(set.albums.size(), 3u);
    EXPECT_EQ(set.albums[0].name, "");
    ASSERT_EQ(set.albums[0].tracks.size(), 2u);
    EXPECT_EQ(set.albums[0].tracks[0].path, canonicalDir + "/loose.wav");
    EXPECT_EQ(set.albums[0].tracks[1].problem, "no such file or directory");
    EXPECT_EQ(Simplified({set.albums[1], set.albums[2]}),
              (std::vector<Grouped>{{dir.file("one"), {canonicalDir + "/one/a.flac", canonicalDir + "/one/cd2/b.mp3"}},
                                    {dir.file("two"), {canonicalDir + "/two/c.opus"}}}));
}

// Fields that need quoting, written as records and read back with Python's csv module.
TEST(CsvTable, PythonReadsBackTheSameFields) {
    // Covers the characters that force quoting (comma, quote, CR, LF) beside fields that must come
    // back untouched: edge spaces, non-ASCII text, and "=1+1" and "-4.36", which have to return
    // exactly as they went in.
    const std::vector<std::vector<std::string>> records = {
        {"plain", "with, comma", "with \"quotes\"", "two\r\nlines", "lf\nonly", "", "caf\u00e9 \u266b"},
        {"\"", ",", "trailing space ", " leading", "cr\ronly", "=1+1", "-4.36"},
    };
    testsupport::TempDir dir("csv");
    {
        // The inner scope closes the stream, so the bytes are in the file before it is read back.
        std::ofstream out(dir.file("table.csv"), std::ios::binary);
        for (const auto& r : records) out << cli::CsvRecord(r);
    }
    std::ifstream raw(dir.file("table.csv"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    // Checks the raw form as well, since a reader would accept more than one way of quoting. Inner
    // quotes are doubled, line breaks stay as they are inside quotes, and the empty field is
    // written bare, which leaves two commas in a row.
    const std::string start = "plain,\"with, comma\",\"with \"\"quotes\"\"\",\"two\r\nlines\",\"lf\nonly\",,";
    EXPECT_EQ(bytes.substr(0, start.size()), start);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");

    // Python prints each field's code points in hex, so that nothing is lost in the comparison.
    testsupport::ProcessResult r = testsupport::run_process(
        {"/usr/bin/python3", "-c",
         "import csv,sys\n"
         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
         "    for row in csv.reader(f, strict=True):\n"
         "        print(' '.join(field.encode('utf-8').hex() or '-' for field in row))\n",
         dir.file("table.csv")});
    // The reader runs in strict mode, so malformed CSV raises an error and ends Python with a
    // non-zero code; its message is in the output shown.
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::string expected;
    for (const auto& record : records) {
        for (size_t i = 0; i < record.size(); ++i) {
            std::string hex;
            // Must be unsigned: where char is signed, the byte c3 of "é" would widen to ffffffc3,
            // and the three-byte buffer would cut that to "ff".
            for (unsigned char c : record[i]) {
                char two[3];
                std::snprintf(two, sizeof two, "%02x", c);
                hex += two;
            }
            // Mirrors the script's output: "plain" is 706c61696e, and an empty field is "-" so
            // that it stays visible between the spaces.
            expected += (i ? " " : "") + (hex.empty() ? std::string("-") : hex);
        }
        expected += "\n";
    }
    EXPECT_EQ(r.output, expected);
}

}  // namespace
