// Album loudness range through the real binary: `album --json` and a `tag --extra` round trip
// (read back by ffprobe) against libebur128 taking the decoded tracks as programmes of one range.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <windows.h>

#include "InfogleanAcquirers.h"
#include "cli_process.h"
#include "pcm_fixtures.h"
#include "reference_meter.h"
#include "run_process.h"
#include "stored_results.h"
#include "temp_prefix.h"

using clitest::CliResult;
using clitest::RunCli;
using nlohmann::json;

namespace {

using clitest::WithPrefix;

// EXPECT, because ASSERT cannot be used in a function that returns a value. After a failure the
// test goes on with whatever the tool printed.
std::string RunTool(const std::vector<std::string>& argv) {
    testsupport::ProcessResult r = testsupport::run_process(argv);
    EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.output;
    return r.output;
}

// Runs in stages that build on one another: scan stores the results, album and tag work from them,
// then one stored value is deleted to see what is left out, and a rescan restores it. The first
// range read is kept as text and compared with the later outputs.
TEST(CliAlbumRange, AlbumAndTagCarryTheRangeOfTheTracksTogether) {
    ASSERT_EQ(RunCli(WithPrefix({"setup"})).exit_code, 0);
    testsupport::TempDir dir("cli-album-range");
    const std::string folder = dir.file("album");
    std::filesystem::create_directory(folder);
    // A steady loud track and a quiet one that swells: the album's range spans the gap between
    // them, which neither track's range holds.
    const std::string loud = folder + "/1.flac", quiet = folder + "/2.flac";
    // The amplitudes set the gap: 0.3 against about 0.02 is a factor of 15, or some 23.5 dB. The
    // quiet track swells between 0.014 and 0.026, about 5.4 dB, once every 20 of its 30 seconds.
    RunTool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc=exprs='0.3*sin(2*PI*440*t)':s=44100:d=20:c=stereo", "-c:a", "flac", loud});
    RunTool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc=exprs='0.02*(1+0.3*sin(2*PI*0.05*t))*sin(2*PI*1000*t)':s=44100:d=30:c=stereo", "-c:a", "flac",
         quiet});
    ASSERT_EQ(RunCli(WithPrefix({"scan", "--acquirer", "Loudness", folder})).exit_code, 0);

    const double reference = loudness_test::LoudnessRangeWithReference(
        {loudness_test::DecodeFile(loud), loudness_test::DecodeFile(quiet)}, 2, 44100);
    // Guards the fixture: without a wide album range, the check further down that each track's
    // range is at least 5 LU smaller would prove little.
    ASSERT_GT(reference, 10.0);

    CliResult album = RunCli(WithPrefix({"album", "--json", folder}));
    ASSERT_EQ(album.exit_code, 0) << album.err;
    const json figures = json::parse(album.out);
    ASSERT_TRUE(figures.contains("AlbumLoudnessRangeLU")) << figures;
    // Kept as the printed string, so the text output and the tags must show the very same digits.
    const std::string range = figures["AlbumLoudnessRangeLU"];
    EXPECT_NEAR(std::stod(range), reference, 0.055) << range;

    CliResult text = RunCli(WithPrefix({"album", folder}));
    EXPECT_NE(text.out.find("album loudness range: " + range + " LU"), std::string::npos) << text.out;

    CliResult tag = RunCli(WithPrefix({"tag", "--extra", folder}));
    ASSERT_EQ(tag.exit_code, 0) << tag.out << tag.err;
    for (const std::string& file : {loud, quiet}) {
        SCOPED_TRACE(file);
        const json probed = json::parse(
            RunTool({"/usr/bin/ffprobe", "-v", "error", "-of", "json", "-show_entries", "format_tags", file}));
        std::map<std::string, std::string> tags;
        for (auto& [k, v] : probed["format"]["tags"].items()) {
            std::string key = k;
            // Tag names are compared in upper case, so the case in which ffprobe reports them does
            // not matter. The cast is needed because toupper is undefined for negative values.
            for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            tags[key] = v.get<std::string>();
        }
        EXPECT_EQ(tags["REPLAYGAIN_ALBUM_RANGE"], range + " LU");
        ASSERT_TRUE(tags.count("REPLAYGAIN_TRACK_RANGE"));
        // stod stops at the unit, so "LU" may follow the number. The margin of 5 shows that the
        // album's range was not simply taken from one of the tracks.
        EXPECT_LT(std::stod(tags["REPLAYGAIN_TRACK_RANGE"]) + 5.0, std::stod(range));
    }

    // One track as a scan before short-term histograms were stored left it: the album keeps its
    // loudness and gain, and says how to get the range back.
    const std::string settings = cli::StoredResultsKey(CLSID_LoudnessAcquirer, quiet);
    ASSERT_FALSE(settings.empty());
    HKEY key = nullptr;
    // Deleting a value needs no more than the right to set values.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, settings.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    // One value of one track goes and its other results stay, which is why the album's loudness
    // below must equal the earlier figure exactly.
    ASSERT_EQ(RegDeleteValueA(key, RESULT_SHORT_TERM_HISTOGRAM), ERROR_SUCCESS);
    RegCloseKey(key);

    CliResult old = RunCli(WithPrefix({"album", "--json", folder}));
    // A range that cannot be given is a notice on the error stream, not a failure, so the exit
    // code stays 0 and the JSON simply lacks the key.
    ASSERT_EQ(old.exit_code, 0) << old.err;
    const json without = json::parse(old.out);
    EXPECT_FALSE(without.contains("AlbumLoudnessRangeLU")) << without;
    EXPECT_EQ(without["AlbumIntegratedLUFS"], figures["AlbumIntegratedLUFS"]);
    EXPECT_NE(old.err.find("album loudness range left out: 1 track was scanned before"), std::string::npos) << old.err;
    EXPECT_NE(old.err.find("scan --force --acquirer Loudness"), std::string::npos) << old.err;
    CliResult oldText = RunCli(WithPrefix({"album", folder}));
    EXPECT_NE(oldText.out.find("album loudness range: not measured (1 track was scanned before"), std::string::npos)
        << oldText.out;

    CliResult retag = RunCli(WithPrefix({"tag", "--extra", "--dry-run", folder}));
    EXPECT_EQ(retag.exit_code, 0) << retag.out << retag.err;
    EXPECT_NE(retag.out.find("no REPLAYGAIN_ALBUM_RANGE: a track of the album was scanned before"), std::string::npos) << retag.out;
    // The missing range must not take the other tags with it: the gain is still listed.
    EXPECT_NE(retag.out.find("REPLAYGAIN_ALBUM_GAIN"), std::string::npos) << retag.out;

    // Rescanned, the range is back.
    ASSERT_EQ(RunCli(WithPrefix({"scan", "--force", "--acquirer", "Loudness", quiet})).exit_code, 0);
    // Rescanning the one track that lacked the value is enough. Its file has been tagged since the
    // first scan, yet the same digits are expected, as the audio is the same.
    EXPECT_EQ(json::parse(RunCli(WithPrefix({"album", "--json", folder})).out)["AlbumLoudnessRangeLU"], range);
}

}  // namespace
