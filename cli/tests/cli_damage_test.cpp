// Damaged files through the real binary: files made by ffmpeg and then damaged as disks and
// downloads damage them are reported `damaged` with the reason, by scan and by show, and named by
// album and tag, which use them; undamaged files of every format are not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "cli_process.h"
#include "run_process.h"
#include "temp_prefix.h"

using clitest::CliResult;
using clitest::RunCli;
using nlohmann::json;

namespace {

using clitest::WithPrefix;

// Each JSON line by its file's name.
std::map<std::string, json> ByName(const std::string& text) {
    std::map<std::string, json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        json o = json::parse(line);
        lines[std::filesystem::path(o["file"].get<std::string>()).filename()] = o;
    }
    return lines;
}

void Encode(const std::string& path, const std::string& source, const std::vector<std::string>& codec) {
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(path);
    testsupport::ProcessResult r = testsupport::run_process(argv);
    ASSERT_EQ(r.exit_code, 0) << path << ": " << r.output;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

const std::string kTone = "sine=frequency=440:duration=6";

class CliDamage : public testing::Test {
protected:
    void SetUp() override {
        CliResult setup = RunCli(WithPrefix({"setup"}));
        ASSERT_EQ(setup.exit_code, 0) << setup.out << setup.err;
    }
    testsupport::TempDir m_media{"cli-damage"};
};

TEST_F(CliDamage, DamagedFilesAreReportedWithTheirReasonByScanAndShow) {
    // A FLAC cut in half, a WAV cut after 2 s of its 6, an MP3 with a block of garbage over its
    // middle, a FLAC whose STREAMINFO MD5 was altered, and one sound file beside them.
    const std::string flac = m_media.file("source.flac"), mp3 = m_media.file("source.mp3");
    const std::string wav = m_media.file("source.wav");
    Encode(flac, kTone, {"-ac", "2"});
    Encode(mp3, kTone, {"-ac", "2", "-b:a", "128k"});
    Encode(wav, kTone, {"-ac", "2"});
    const std::string flacBytes = ReadBytes(flac), mp3Bytes = ReadBytes(mp3), wavBytes = ReadBytes(wav);
    std::filesystem::create_directory(m_media.file("album"));
    WriteBytes(m_media.file("album/cut.flac"), flacBytes.substr(0, flacBytes.size() / 2));
    const size_t data = wavBytes.find("data");
    ASSERT_NE(data, std::string::npos);
    WriteBytes(m_media.file("album/cut.wav"), wavBytes.substr(0, data + 8 + 2 * 44100 * 4));
    std::string garbage = mp3Bytes;
    std::mt19937 random(26);
    for (size_t i = garbage.size() / 2; i < garbage.size() / 2 + 12000; ++i) garbage[i] = char(random());
    WriteBytes(m_media.file("album/garbage.mp3"), garbage);
    std::string altered = flacBytes;
    ASSERT_EQ(altered.compare(0, 4, "fLaC"), 0);
    altered[4 + 4 + 18] ^= 0x5a;  // the first byte of STREAMINFO's MD5
    WriteBytes(m_media.file("album/md5.flac"), altered);
    std::filesystem::copy_file(flac, m_media.file("album/sound.flac"));

    struct Expected {
        const char* file;
        std::vector<std::string> reasons;  // the start of each reason, in order
    };
    const std::vector<Expected> expected = {
        {"cut.flac", {"cut short: 0:02.", "FLAC MD5 mismatch"}},
        {"cut.wav", {"cut short: 0:02.0 decoded of the 0:06.0 the file states"}},
        {"garbage.mp3", {"1 decode error: audio that did not decode was skipped", "cut short: 0:05."}},
        {"md5.flac", {"FLAC MD5 mismatch: the decoded audio is not what was encoded"}},
    };

    CliResult json = RunCli(WithPrefix({"scan", "--json", "--acquirer", "checksum", m_media.file("album")}));
    EXPECT_EQ(json.exit_code, 3) << json.out << json.err;
    EXPECT_NE(json.err.find("5 files: 1 scanned, 0 fresh (skipped), 4 damaged, 0 failed"), std::string::npos)
        << json.err;
    std::map<std::string, nlohmann::json> lines = ByName(json.out);
    EXPECT_EQ(lines["sound.flac"]["status"], "scanned") << lines["sound.flac"];
    EXPECT_FALSE(lines["sound.flac"].contains("damage"));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.file);
        const nlohmann::json& line = lines[e.file];
        EXPECT_EQ(line["status"], "damaged") << line;
        EXPECT_EQ(line["fresh"], false) << line;
        ASSERT_EQ(line["damage"].size(), e.reasons.size()) << line;
        for (size_t i = 0; i < e.reasons.size(); ++i)
            EXPECT_EQ(line["damage"][i].get<std::string>().rfind(e.reasons[i], 0), 0u) << line["damage"][i];
        // The values the status comes from are stored with the results.
        EXPECT_TRUE(line["acquirers"]["Checksum"].contains("DecodeErrors")) << line;
    }

    // Again without --force: the results are fresh, and the files are still damaged. In the
    // table, the reason follows the path.
    CliResult table = RunCli(WithPrefix({"scan", "--acquirer", "checksum", m_media.file("album")}));
    EXPECT_EQ(table.exit_code, 3) << table.out << table.err;
    for (const Expected& e : expected) {
        const std::string row = "/album/" + std::string(e.file) + ": " + e.reasons[0];
        size_t at = table.out.find(row);
        ASSERT_NE(at, std::string::npos) << row << "\n" << table.out;
        EXPECT_EQ(table.out.rfind("damaged ", at), table.out.rfind('\n', at) + 1) << table.out;
        EXPECT_NE(table.err.find("damaged " + m_media.file(std::string("album/") + e.file) + ": " + e.reasons[0]),
                  std::string::npos)
            << table.err;
    }
    EXPECT_NE(table.err.find("0 scanned, 1 fresh (skipped), 4 damaged, 0 failed"), std::string::npos) << table.err;

    // A file that could not be scanned outranks the damaged ones.
    WriteBytes(m_media.file("album/not audio.mp3"), "just text");
    CliResult failed = RunCli(WithPrefix({"scan", "--json", "--acquirer", "checksum", m_media.file("album")}));
    EXPECT_EQ(failed.exit_code, 1) << failed.err;
    lines = ByName(failed.out);
    EXPECT_EQ(lines["not audio.mp3"]["status"], "failed");
    EXPECT_EQ(lines["cut.flac"]["status"], "damaged");
    EXPECT_EQ(lines["cut.flac"]["fresh"], true);

    // show marks them from what is stored, in both forms.
    CliResult show = RunCli(WithPrefix({"show", m_media.file("album/md5.flac"), m_media.file("album/sound.flac")}));
    EXPECT_EQ(show.exit_code, 0) << show.err;
    EXPECT_NE(show.out.find("md5.flac  (DAMAGED: FLAC MD5 mismatch"), std::string::npos) << show.out;
    EXPECT_EQ(show.out.find("sound.flac  (DAMAGED"), std::string::npos) << show.out;
    CliResult showJson = RunCli(WithPrefix({"show", "--json", m_media.file("album")}));
    lines = ByName(showJson.out);
    EXPECT_EQ(lines["garbage.mp3"]["damage"].size(), 2u) << lines["garbage.mp3"];
    EXPECT_EQ(lines["sound.flac"]["damage"], nlohmann::json::array()) << lines["sound.flac"];
    // In CSV, the last column.
    CliResult csv = RunCli(WithPrefix({"show", "--csv", m_media.file("album/md5.flac"), m_media.file("album/sound.flac")}));
    EXPECT_EQ(csv.exit_code, 0) << csv.err;
    std::istringstream rows(csv.out);
    std::string header, damaged, sound;
    std::getline(rows, header);
    std::getline(rows, damaged);
    std::getline(rows, sound);
    EXPECT_EQ(header.substr(header.rfind(',')), ",damage\r") << header;
    EXPECT_EQ(damaged.substr(damaged.rfind(',')), ",FLAC MD5 mismatch: the decoded audio is not what was encoded\r")
        << damaged;
    EXPECT_EQ(sound.substr(sound.rfind(',')), ",\r") << sound;
}

TEST_F(CliDamage, UndamagedFilesOfEveryFormatAreNotDamaged) {
    struct Clean {
        const char* file;
        std::string source;
        std::vector<std::string> codec;
    };
    // estimated.mp3 has no length header and its bit rate changes: libavformat's guess of its
    // length from the first frames' rate is over three times what it holds.
    const std::vector<Clean> formats = {
        {"pcm.wav", kTone, {"-ac", "2"}},
        {"float.wav", kTone, {"-ac", "2", "-c:a", "pcm_f32le"}},
        {"cbr.mp3", kTone, {"-ac", "2", "-b:a", "128k"}},
        {"vbr.mp3", kTone, {"-ac", "2", "-q:a", "2"}},
        {"tone.flac", kTone, {"-ac", "2"}},
        {"one frame.flac", "sine=frequency=440:duration=0.1", {"-ac", "2"}},
        {"tone24.flac", kTone, {"-ac", "2", "-sample_fmt", "s32", "-bits_per_raw_sample", "24"}},
        {"vorbis.ogg", kTone, {"-ac", "2", "-c:a", "libvorbis"}},
        {"tone.opus", kTone, {"-ac", "2", "-c:a", "libopus"}},
        {"aac.m4a", kTone, {"-ac", "2", "-c:a", "aac"}},
        {"tone.wma", kTone, {"-ac", "2", "-c:a", "wmav2"}},
        {"tone.aiff", kTone, {"-ac", "2"}},
        {"estimated.mp3", "anoisesrc=duration=4:amplitude=0.5,apad=pad_dur=3,areverse",
         {"-ac", "2", "-q:a", "0", "-write_xing", "0"}},
        // The first audio stream is the one decoded; a longer second one is no shortfall of it.
        {"two streams.m4a", kTone,
         {"-f", "lavfi", "-i", "sine=frequency=660:duration=9", "-map", "0", "-map", "1", "-ac", "2", "-c:a", "aac"}},
    };
    for (const Clean& c : formats) Encode(m_media.file(c.file), c.source, c.codec);

    CliResult scan = RunCli(WithPrefix({"scan", "--json", "--acquirer", "checksum", m_media.path()}));
    EXPECT_EQ(scan.exit_code, 0) << scan.out << scan.err;
    std::map<std::string, json> lines = ByName(scan.out);
    ASSERT_EQ(lines.size(), formats.size()) << scan.out;
    for (const Clean& c : formats) {
        SCOPED_TRACE(c.file);
        const json& line = lines[c.file];
        EXPECT_EQ(line["status"], "scanned") << line;
        const json& values = line["acquirers"]["Checksum"];
        EXPECT_EQ(values["DecodeErrors"], 0) << values;
        // The length the file states is known for every format, and is what was decoded.
        ASSERT_TRUE(values.contains("ContainerDurationSeconds")) << values;
        EXPECT_NEAR(std::stod(values["ContainerDurationSeconds"].get<std::string>()),
                    std::stod(values["DurationSeconds"].get<std::string>()), 0.002)
            << values;
    }
}

// album and tag use a damaged track's figures, as they decoded, but name it and exit 3; a file
// that could not be used at all outranks it with 1. Without paths, a command says what to give.
TEST_F(CliDamage, AlbumAndTagNameTheDamagedTracksTheyUse) {
    const std::string album = m_media.file("album");
    std::filesystem::create_directory(album);
    const std::string clean = album + "/clean.flac", cut = album + "/cut.flac";
    Encode(clean, kTone, {"-ac", "2"});
    Encode(cut, "sine=frequency=660:duration=6", {"-ac", "2"});
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    CliResult scan = RunCli(WithPrefix({"scan", "--acquirer", "loudness", album}));
    ASSERT_EQ(scan.exit_code, 3) << scan.out << scan.err;
    const std::string unscanned = m_media.file("unscanned.flac");
    Encode(unscanned, kTone, {"-ac", "2"});

    const std::string named = "infoglean: " + cut + ": damaged (cut short: 0:0";
    const std::string note = "note: " + cut + " is damaged (cut short: 0:0";
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string err;  // standard error holds this
        std::string out;  // standard output holds this
    };
    const std::vector<Case> cases = {
        {{"album", album}, 3, named, "(DAMAGED: cut short: 0:0"},
        {{"album", "--json", album}, 3, named, "\"damaged\":[{\"file\":\"" + cut + "\",\"damage\":[\"cut short: 0:0"},
        {{"album", "--csv", album}, 3, named, "," + cut + " (cut short: 0:0"},
        // Still measured as asked: both tracks make the album.
        {{"album", "--json", album}, 3, "", "\"tracks\":[\"" + clean + "\",\"" + cut + "\"],\"AlbumIntegratedLUFS\""},
        {{"album", album, unscanned}, 1, unscanned + ": no loudness results are stored", ""},
        {{"tag", "--dry-run", album}, 3, note + "", "tags would be written"},
        {{"tag", album}, 3, note, "tagged     " + cut},
        {{"tag", album, "--remove", "--dry-run"}, 0, "0 failed (dry run: nothing written) in", ""},
        {{"tag", album}, 3, "; its tags are from what decoded\n[2/2] unchanged " + cut + "\n2 files: 0 tagged (0 in place, 0 rewritten), 2 unchanged, 0 failed, 1 damaged in", "unchanged  " + cut},
        {{"tag", album, unscanned}, 1, note, "failed     " + unscanned},
        {{"show"}, 2, "nothing to show: give the files or folders", ""},
        {{"tag"}, 2, "nothing to tag: give the files or folders to tag", ""},
        {{"album"}, 2, "nothing to measure: give the tracks or folders", ""},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        CliResult r = RunCli(WithPrefix(c.args));
        EXPECT_EQ(r.exit_code, c.exit) << r.out << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        // The clean track is never called damaged.
        EXPECT_EQ(r.err.find(clean + ": damaged"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(clean + " is damaged"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("is required"), std::string::npos) << r.err;
    }
}

}  // namespace
