// scan, show and their bad inputs, through the real binary with the bundled acquirers registered
// by `infoglean setup` in the test's prefix, on files made by ffmpeg.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include <cairo.h>

#include <cstring>

#include "InfogleanObjectKey.h"
#include "cli_process.h"
#include "run_process.h"
#include "temp_prefix.h"

using clitest::CliResult;
using clitest::RunCli;
using nlohmann::json;

namespace {

using clitest::WithPrefix;

using clitest::JsonLines;

// The status each file got, by its name.
std::map<std::string, std::string> Statuses(const std::vector<json>& lines) {
    std::map<std::string, std::string> statuses;
    for (const json& line : lines)
        statuses[std::filesystem::path(line["file"].get<std::string>()).filename()] = line["status"];
    return statuses;
}

void MakeMedia(const std::string& path, const std::string& source, int seconds) {
    testsupport::ProcessResult r = testsupport::run_process(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         source + ":duration=" + std::to_string(seconds), "-ac", "2", path});
    ASSERT_EQ(r.exit_code, 0) << r.output;
}

// Moves the file's modification time, as an edit would.
void Touch(const std::string& path, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class CliScan : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_media = new testsupport::TempDir("cli-scan");
        std::filesystem::create_directories(s_media->file("album/disc 2"));
        MakeMedia(s_media->file("album/tone.flac"), "sine=frequency=440", 3);
        MakeMedia(s_media->file("album/disc 2/noise.mp3"), "anoisesrc=color=pink:amplitude=0.3", 4);
        std::ofstream(s_media->file("album/notes.txt")) << "not media, not looked at";
    }
    static void TearDownTestSuite() {
        delete s_media;
        s_media = nullptr;
    }
    void SetUp() override {
        CliResult setup = RunCli(WithPrefix({"setup"}));
        ASSERT_EQ(setup.exit_code, 0) << setup.out << setup.err;
        ASSERT_NE(setup.out.find("Checksum"), std::string::npos) << setup.out;
    }
    // A copy of the album folder of the suite, for tests that change files.
    static std::string CopyAlbum(const testsupport::TempDir& into) {
        std::filesystem::copy(s_media->file("album"), into.file("album"), std::filesystem::copy_options::recursive);
        return into.file("album");
    }
    static std::string Album() { return s_media->file("album"); }

    static testsupport::TempDir* s_media;
};
testsupport::TempDir* CliScan::s_media = nullptr;

TEST_F(CliScan, ScansAFolderInTableAndJsonForm) {
    CliResult table = RunCli(WithPrefix({"scan", Album(), "--acquirer", "checksum"}));
    ASSERT_EQ(table.exit_code, 0) << table.out << table.err;
    // Header, then the two audio files in path order; the text file is not taken.
    std::istringstream rows(table.out);
    std::string header, first, second, extra;
    std::getline(rows, header);
    std::getline(rows, first);
    std::getline(rows, second);
    EXPECT_FALSE(std::getline(rows, extra)) << table.out;
    EXPECT_EQ(header.rfind("STATUS", 0), 0u) << header;
    EXPECT_NE(header.find("CHECKSUM"), std::string::npos);
    EXPECT_EQ(first.rfind("scanned", 0), 0u) << first;
    EXPECT_NE(first.find("/album/disc 2/noise.mp3"), std::string::npos) << first;
    EXPECT_NE(second.find("/album/tone.flac"), std::string::npos) << second;
    EXPECT_NE(second.find("0:03.0"), std::string::npos) << second;
    // In a pipe, one plain line per finished file on standard error, and a summary.
    EXPECT_NE(table.err.find("[1/2] scanned "), std::string::npos) << table.err;
    EXPECT_NE(table.err.find("[2/2] scanned "), std::string::npos) << table.err;
    EXPECT_NE(table.err.find("2 files: 2 scanned, 0 fresh (skipped), 0 failed"), std::string::npos) << table.err;
    EXPECT_EQ(table.err.find("\r"), std::string::npos);

    CliResult lines = RunCli(WithPrefix({"scan", "--json", "--force", "--jobs", "2", Album()}));
    ASSERT_EQ(lines.exit_code, 0) << lines.err;
    std::vector<json> objects = JsonLines(lines.out);
    ASSERT_EQ(objects.size(), 2u) << lines.out;
    for (const json& o : objects) {
        EXPECT_EQ(o["status"], "scanned") << o;
        const json& checksum = o["acquirers"]["Checksum"];
        EXPECT_EQ(checksum["PcmMD5"].get<std::string>().size(), 32u) << o;
        EXPECT_EQ(checksum["Channels"], 2) << o;  // a number stays a number
        EXPECT_TRUE(checksum.contains("ScannedAt")) << o;
    }
    EXPECT_EQ(objects[1]["acquirers"]["Checksum"]["DurationSeconds"], "3.000");
}

TEST_F(CliScan, SkipsFreshResultsRescansChangedFilesAndForce) {
    testsupport::TempDir copy("cli-rescan");
    std::string album = CopyAlbum(copy);
    ASSERT_EQ(RunCli(WithPrefix({"scan", "--json", album})).exit_code, 0);

    CliResult again = RunCli(WithPrefix({"scan", "--json", album}));
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(Statuses(JsonLines(again.out)),
              (std::map<std::string, std::string>{{"noise.mp3", "fresh"}, {"tone.flac", "fresh"}}));
    EXPECT_NE(again.err.find("0 scanned, 2 fresh (skipped)"), std::string::npos) << again.err;

    Touch(album + "/tone.flac", 1700000000);
    CliResult changed = RunCli(WithPrefix({"scan", "--json", album}));
    ASSERT_EQ(changed.exit_code, 0) << changed.err;
    EXPECT_EQ(Statuses(JsonLines(changed.out)),
              (std::map<std::string, std::string>{{"noise.mp3", "fresh"}, {"tone.flac", "scanned"}}));

    CliResult forced = RunCli(WithPrefix({"scan", "--json", "--force", album}));
    ASSERT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(Statuses(JsonLines(forced.out)),
              (std::map<std::string, std::string>{{"noise.mp3", "scanned"}, {"tone.flac", "scanned"}}));
}

// Object identifiers of the Checksum acquirer's component, by the file's object key.
bool HasObjectId(const std::string& path) {
    const std::string objectKey = InfogleanObjectKey(path);
    const std::string map =
        "SOFTWARE\\Vantrel Tech\\Component Installed\\{39960F95-277A-4907-9180-F15954AA530E}\\Object ID Map";
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, map.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        LSTATUS s = RegQueryValueExA(key, objectKey.c_str(), nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(key);
        if (s == ERROR_SUCCESS) return true;
    }
    return false;
}

TEST_F(CliScan, ShowsStoredResultsFreshAndStale) {
    testsupport::TempDir copy("cli-show");
    std::string album = CopyAlbum(copy);
    std::string tone = album + "/tone.flac", noise = album + "/disc 2/noise.mp3";
    ASSERT_EQ(RunCli(WithPrefix({"scan", tone})).exit_code, 0);

    CliResult fresh = RunCli(WithPrefix({"show", "--json", tone}));
    ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
    json shown = json::parse(fresh.out);
    EXPECT_EQ(shown["stale"], false);
    EXPECT_EQ(shown["acquirers"]["Checksum"]["fresh"], true);
    EXPECT_EQ(shown["acquirers"]["Checksum"]["values"]["DurationSeconds"], "3.000");
    CliResult text = RunCli(WithPrefix({"show", tone}));
    EXPECT_NE(text.out.find("PcmMD5"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("stale"), std::string::npos) << text.out;

    Touch(tone, 1700000000);
    CliResult stale = RunCli(WithPrefix({"show", "--json", tone}));
    EXPECT_EQ(stale.exit_code, 0) << stale.err;
    shown = json::parse(stale.out);
    EXPECT_EQ(shown["stale"], true);
    EXPECT_EQ(shown["acquirers"]["Checksum"]["fresh"], false);
    EXPECT_NE(RunCli(WithPrefix({"show", tone})).out.find("STALE"), std::string::npos);

    // A file never scanned has nothing, and looking does not give it an object identifier.
    CliResult never = RunCli(WithPrefix({"show", "--json", noise}));
    EXPECT_EQ(never.exit_code, 1);
    EXPECT_EQ(json::parse(never.out)["stored"], false);
    EXPECT_FALSE(HasObjectId(noise));
    EXPECT_TRUE(HasObjectId(tone));
}

// Each bad file is reported with its reason while the batch goes on; the exit code says that
// something failed.
TEST_F(CliScan, ReportsBadInputPerFileAndGoesOn) {
    testsupport::TempDir dir("cli-bad");
    std::filesystem::copy_file(s_media->file("album/tone.flac"), dir.file("good.flac"));
    std::ofstream(dir.file("text.flac")) << "this is no FLAC stream at all, just some text to be refused";
    std::ofstream(dir.file("clip.avi")) << "RIFF video";
    std::ofstream(dir.file("junk.wma")) << "no ASF header here";  // its source refuses it without a word
    std::filesystem::create_directory(dir.file("empty"));
    CliResult r = RunCli(WithPrefix({"scan", "--json", dir.file("good.flac"), dir.file("text.flac"),
                                     dir.file("clip.avi"), dir.file("junk.wma"), dir.file("missing.mp3"),
                                     dir.file("empty")}));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::map<std::string, std::string> errors;
    for (const json& line : JsonLines(r.out))
        errors[std::filesystem::path(line["file"].get<std::string>()).filename()] =
            line["status"].get<std::string>() + (line.contains("error") ? ": " + line["error"].get<std::string>() : "");
    EXPECT_EQ(errors, (std::map<std::string, std::string>{
                          {"good.flac", "scanned"},
                          {"text.flac", "failed: not a media file the decoders can read"},
                          {"clip.avi", "failed: unsupported file type (.avi)"},
                          {"junk.wma", "failed: not a media file the decoders can read"},
                          {"missing.mp3", "failed: no such file or directory"},
                      }));
    // A file refused before the jobs start is counted and told like one that failed in a job.
    EXPECT_NE(r.err.find("] failed " + dir.file("missing.mp3") + ": no such file or directory"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[5/5] "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("5 files: 1 scanned, 0 fresh (skipped), 4 failed"), std::string::npos) << r.err;
    // With good files only, the exit code is 0.
    CliResult good = RunCli(WithPrefix({"scan", dir.file("good.flac")}));
    EXPECT_EQ(good.exit_code, 0);
    EXPECT_NE(good.err.find("1 file: 0 scanned, 1 fresh (skipped), 0 failed"), std::string::npos) << good.err;
}

TEST_F(CliScan, UnreadableFileIsReportedWithItsReason) {
    // Root reads every file: the scan runs as nobody, who reaches the folder and the prefix.
    if (std::string why = clitest::UnprivilegedUnavailable(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir("cli-unreadable");
    std::filesystem::copy_file(s_media->file("album/tone.flac"), dir.file("locked.flac"));
    ASSERT_EQ(chmod(dir.file("locked.flac").c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(testsupport::test_prefix()))
        std::filesystem::permissions(e.path(), std::filesystem::perms::all);
    std::filesystem::permissions(testsupport::test_prefix(), std::filesystem::perms::all);
    CliResult r = clitest::RunCliUnprivileged(WithPrefix({"scan", dir.file("locked.flac")}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("locked.flac: Permission denied"), std::string::npos) << r.out;
}

// Standard output on a full disk (/dev/full): what a script reads from it is cut short, so every
// command that prints fails and says so, whatever else went well.
TEST_F(CliScan, OutputThatCannotBeWrittenFailsTheCommand) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full to write to";
    ASSERT_EQ(RunCli(WithPrefix({"scan", Album()})).exit_code, 0);
    const std::string file = s_media->file("album/tone.flac");
    const std::vector<std::vector<std::string>> commands = {
        {"scan", Album()}, {"show", Album()},    {"show", "--json", Album()}, {"show", "--csv", Album()},
        {"album", Album()}, {"list"},            {"export", "--out", "-"},    {"tag", "--dry-run", file},
    };
    for (const std::vector<std::string>& command : commands) {
        std::string line = "exec '" + std::string(INFOGLEAN_BINARY) + "' --prefix '" + testsupport::test_prefix() + "'";
        for (const std::string& arg : command) line += " '" + arg + "'";
        SCOPED_TRACE(line);
        testsupport::ProcessResult r = testsupport::run_process({"/bin/sh", "-c", line + " >/dev/full"});
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_NE(r.output.find("standard output"), std::string::npos) << r.output;
    }
}

// Ctrl-C stops the running graphs and exits 130; what was stored is complete, the files that were
// stopped have nothing, and the next scan does the rest.
TEST_F(CliScan, InterruptedScanLeavesAPrefixThatTheNextScanCompletes) {
    testsupport::TempDir dir("cli-interrupt");
    MakeMedia(dir.file("long 1.flac"), "sine=frequency=330", 240);
    const int kFiles = 6;
    for (int i = 2; i <= kFiles; ++i)
        std::filesystem::copy_file(dir.file("long 1.flac"), dir.file("long " + std::to_string(i) + ".flac"));

    clitest::CliProcess scan(WithPrefix({"scan", "--json", "--jobs", "2", dir.path()}));
    ASSERT_TRUE(scan.WaitForError("[1/6] scanned", std::chrono::seconds(60)));
    scan.Signal(SIGINT);
    CliResult first = scan.Wait();
    ASSERT_EQ(first.exit_code, 130) << first.err;
    EXPECT_NE(first.err.find("interrupted"), std::string::npos) << first.err;
    std::map<std::string, std::string> before = Statuses(JsonLines(first.out));
    int scannedBefore = 0;
    for (const auto& [file, status] : before) {
        EXPECT_TRUE(status == "scanned" || status == "stopped") << file << " " << status;
        scannedBefore += status == "scanned";
    }
    ASSERT_GE(scannedBefore, 1);
    ASSERT_LT(scannedBefore, kFiles) << "the scan ended before the signal";

    for (int i = 1; i <= kFiles; ++i) {
        std::string name = "long " + std::to_string(i) + ".flac";
        CliResult shown = RunCli(WithPrefix({"show", "--json", dir.file(name)}));
        bool stored = json::parse(shown.out)["stored"];
        EXPECT_EQ(stored, before[name] == "scanned") << name;
    }

    CliResult second = RunCli(WithPrefix({"scan", "--json", dir.path()}));
    ASSERT_EQ(second.exit_code, 0) << second.err;
    std::map<std::string, std::string> after = Statuses(JsonLines(second.out));
    ASSERT_EQ(after.size(), size_t(kFiles)) << second.out;
    for (const auto& [file, status] : after)
        EXPECT_EQ(status, before[file] == "scanned" ? "fresh" : "scanned") << file;
}

}  // namespace

namespace {

// The PNG has the size asked, and its lanes hold the waveform: louder second half, taller trace.
TEST_F(CliScan, PlotsTheStoredWaveformIntoAPngOfTheSizeAsked) {
    testsupport::TempDir dir("cli-plot");
    std::string file = dir.file("steps.flac");
    testsupport::ProcessResult made = testsupport::run_process(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=220:duration=8",
         "-af", "volume='if(lt(t,4),2,7)':eval=frame", "-ac", "2", file});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    std::string png = dir.file("steps.png");
    CliResult before = RunCli(WithPrefix({"plot", file, "--out", png}));
    EXPECT_EQ(before.exit_code, 1);
    EXPECT_NE(before.err.find("no Levels results are stored"), std::string::npos) << before.err;

    ASSERT_EQ(RunCli(WithPrefix({"scan", "--acquirer", "Levels", file})).exit_code, 0);
    CliResult plot = RunCli(WithPrefix({"plot", file, "--out", png, "--width", "640", "--height", "360"}));
    ASSERT_EQ(plot.exit_code, 0) << plot.err;

    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 640);
    EXPECT_EQ(cairo_image_surface_get_height(image), 360);
    // The trace's height in each half: the column of painted waveform pixels at 1/4 and 3/4 of the width.
    auto traceHeight = [&](int x) {
        const unsigned char* data = cairo_image_surface_get_data(image);
        int stride = cairo_image_surface_get_stride(image), painted = 0;
        for (int y = 0; y < 360; ++y) {
            uint32_t argb;
            std::memcpy(&argb, data + y * stride + x * 4, 4);
            uint8_t r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
            painted += b > 150 && r < 80 && g < 130;  // the trace's blue
        }
        return painted;
    };
    int quiet = traceHeight(56 + 568 / 4), loud = traceHeight(56 + 568 * 3 / 4);
    EXPECT_GT(quiet, 10);
    EXPECT_GT(loud, 2 * quiet);
    cairo_surface_destroy(image);

    // Standard output takes the picture itself; a folder that is not there is told in words.
    CliResult piped = RunCli(WithPrefix({"plot", file, "--out", "-"}));
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_FALSE(std::filesystem::exists("-"));
    CliResult nowhere = RunCli(WithPrefix({"plot", file, "--out", dir.file("no/such/folder.png")}));
    EXPECT_EQ(nowhere.exit_code, 1);
    EXPECT_NE(nowhere.err.find("cannot write " + dir.file("no/such/folder.png") + ": No such file or directory"),
              std::string::npos)
        << nowhere.err;

    Touch(file, 1700000000);
    CliResult stale = RunCli(WithPrefix({"plot", file, "--out", png}));
    EXPECT_EQ(stale.exit_code, 0);
    EXPECT_NE(stale.err.find("changed since it was scanned"), std::string::npos) << stale.err;
}

}  // namespace

namespace {

// Album loudness from the stored histograms: one track alone is its own loudness; two tracks lie
// between their loudness values; a track without results is named and left out.
TEST_F(CliScan, AlbumLoudnessFromStoredHistograms) {
    testsupport::TempDir dir("cli-album");
    std::filesystem::create_directory(dir.file("album"));
    std::string quiet = dir.file("album/quiet.flac"), loud = dir.file("album/loud.flac");
    MakeMedia(quiet, "anoisesrc=color=pink:amplitude=0.2", 6);  // 8 LU apart: within the relative gate
    MakeMedia(loud, "anoisesrc=color=pink:amplitude=0.5", 6);
    ASSERT_EQ(RunCli(WithPrefix({"scan", "--acquirer", "Loudness", quiet})).exit_code, 0);

    CliResult missing = RunCli(WithPrefix({"album", "--json", dir.file("album")}));
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("loud.flac: no loudness results are stored"), std::string::npos)
        << missing.err;
    json partial = json::parse(missing.out);
    EXPECT_EQ(partial["missing"], json::array({loud}));
    EXPECT_EQ(partial["tracks"], json::array({quiet}));

    ASSERT_EQ(RunCli(WithPrefix({"scan", "--acquirer", "Loudness", loud})).exit_code, 0);
    auto trackLufs = [&](const std::string& file) {
        json shown = json::parse(RunCli(WithPrefix({"show", "--json", file})).out);
        return std::stod(shown["acquirers"]["Loudness"]["values"]["IntegratedLUFS"].get<std::string>());
    };
    double quietLufs = trackLufs(quiet), loudLufs = trackLufs(loud);
    ASSERT_GT(loudLufs, quietLufs + 5);

    CliResult single = RunCli(WithPrefix({"album", "--json", quiet}));
    ASSERT_EQ(single.exit_code, 0) << single.err;
    EXPECT_NEAR(std::stod(json::parse(single.out)["AlbumIntegratedLUFS"].get<std::string>()), quietLufs, 0.05);

    CliResult both = RunCli(WithPrefix({"album", "--json", dir.file("album")}));
    ASSERT_EQ(both.exit_code, 0) << both.err;
    json album = json::parse(both.out);
    EXPECT_EQ(album["album"], dir.file("album"));
    EXPECT_EQ(album["tracks"].size(), 2u);
    double albumLufs = std::stod(album["AlbumIntegratedLUFS"].get<std::string>());
    EXPECT_GT(albumLufs, quietLufs);
    EXPECT_LT(albumLufs, loudLufs);
    EXPECT_NEAR(std::stod(album["AlbumGainDB"].get<std::string>()), -18.0 - albumLufs, 0.011);
    CliResult text = RunCli(WithPrefix({"album", dir.file("album")}));
    EXPECT_NE(text.out.find("ReplayGain album gain"), std::string::npos) << text.out;
}

// Float audio far beyond full scale (about +53 LUFS) is an album as loud as its track, not silence.
TEST_F(CliScan, AlbumOfAFloatTrackFarBeyondFullScaleIsAsLoudAsTheTrack) {
    testsupport::TempDir dir("cli-loud-album");
    const std::string loud = dir.file("loud.wav");
    testsupport::ProcessResult made = testsupport::run_process(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=997:duration=5",
         "-ac", "2", "-af", "volume=74dB", "-c:a", "pcm_f32le", loud});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    ASSERT_EQ(RunCli(WithPrefix({"scan", "--acquirer", "Loudness", loud})).exit_code, 0);
    json shown = json::parse(RunCli(WithPrefix({"show", "--json", loud})).out);
    const double trackLufs = std::stod(shown["acquirers"]["Loudness"]["values"]["IntegratedLUFS"].get<std::string>());
    ASSERT_NEAR(trackLufs, 53.0, 1.5);

    CliResult album = RunCli(WithPrefix({"album", "--json", loud}));
    ASSERT_EQ(album.exit_code, 0) << album.err;
    json figures = json::parse(album.out);
    EXPECT_NEAR(std::stod(figures["AlbumIntegratedLUFS"].get<std::string>()), trackLufs, 0.05) << figures;
    ASSERT_TRUE(figures["AlbumGainDB"].is_string()) << figures;
    EXPECT_NEAR(std::stod(figures["AlbumGainDB"].get<std::string>()), -18.0 - trackLufs, 0.06) << figures;
}

}  // namespace
