// tag, through the real binary: files made by ffmpeg, scanned by the bundled acquirers, tagged,
// and read back with readers of their own (ffprobe, mutagen), with their audio packets compared by
// ffmpeg's stream copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "cli_process.h"
#include "run_process.h"
#include "temp_prefix.h"

namespace fs = std::filesystem;
using clitest::CliResult;
using clitest::RunCli;
using nlohmann::json;

namespace {

using clitest::WithPrefix;

CliResult Infoglean(std::vector<std::string> args) { return RunCli(WithPrefix(std::move(args))); }

std::string Run(const std::vector<std::string>& argv) {
    testsupport::ProcessResult r = testsupport::run_process(argv);
    EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.output;
    return r.output;
}

void MakeMedia(const std::string& path, const std::string& source, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(path);
    Run(argv);
}

// The file's audio packets, by ffmpeg's stream copy: no decoding, so equal hashes are equal packets.
std::string PacketHash(const std::string& path) {
    return Run({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "hash",
                "-hash", "md5", "-"});
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every tag a file carries, by mutagen (Debian's python3-mutagen): ID3 frames as "TXXX:KEY", MP4
// freeform atoms by their full name, Xiph, APE and ASF keys as found. "ID3 version" is the ID3v2
// version of an MP3, WAV or AIFF.
const char* const kMutagenDump = R"(
import json, sys, mutagen
out = {}
for path in sys.argv[1:]:
    f = mutagen.File(path)
    tags = {}
    if f is not None and f.tags is not None:
        for key, value in f.tags.items():
            if isinstance(value, list):
                value = value[0]
            if hasattr(value, 'text'):
                value = value.text[0]
            if isinstance(value, bytes):
                value = value.decode()
            tags[key] = str(value)
        if hasattr(f.tags, 'version'):
            tags['ID3 version'] = '.'.join(str(v) for v in f.tags.version[:2])
    out[path] = tags
print(json.dumps(out))
)";

std::map<std::string, std::map<std::string, std::string>> MutagenTags(const std::vector<std::string>& paths) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kMutagenDump};
    argv.insert(argv.end(), paths.begin(), paths.end());
    testsupport::ProcessResult r = testsupport::run_process(argv);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::map<std::string, std::map<std::string, std::string>> all;
    if (r.exit_code == 0) json::parse(r.output).get_to(all);
    return all;
}

// Format and stream tags as ffprobe reads them, keys in upper case.
std::map<std::string, std::string> FfprobeTags(const std::string& path) {
    const json j = json::parse(Run({"/usr/bin/ffprobe", "-v", "error", "-of", "json", "-show_entries",
                                    "format_tags:stream_tags", path}));
    std::map<std::string, std::string> tags;
    auto take = [&](const json& t) {
        for (auto& [k, v] : t.items()) {
            std::string key = k;
            for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            tags[key] = v.get<std::string>();
        }
    };
    if (j.contains("format") && j["format"].contains("tags")) take(j["format"]["tags"]);
    for (const json& s : j.value("streams", json::array()))
        if (s.contains("tags")) take(s["tags"]);
    return tags;
}

// The Opus header's output gain, read straight from the first page.
int OpusHeaderGainOf(const std::string& path) {
    const std::string bytes = Bytes(path);
    const size_t head = bytes.find("OpusHead");
    if (head == std::string::npos || head + 18 > bytes.size()) return -99999;
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[head + 16]) | (static_cast<uint8_t>(bytes[head + 17]) << 8));
}

// What the stored results say, by file: Loudness values of `show --json`.
struct Stored {
    double lufs = 0;
    std::string peak;
};
std::map<std::string, Stored> StoredLoudness(const std::vector<std::string>& paths) {
    std::vector<std::string> args = {"show", "--json"};
    args.insert(args.end(), paths.begin(), paths.end());
    CliResult r = Infoglean(args);
    std::map<std::string, Stored> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const json j = json::parse(line);
        const json& v = j["acquirers"]["Loudness"]["values"];
        out[j["file"]] = {std::stod(v["IntegratedLUFS"].get<std::string>()), v["TrackPeak"].get<std::string>()};
    }
    return out;
}

std::string Fixed2(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", v);
    return text;
}

std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().find(".infoglean-") != std::string::npos) found.push_back(e.path());
    return found;
}

class CliTag : public testing::Test {
protected:
    static void SetUpTestSuite() {
        CliResult setup = RunCli(WithPrefix({"setup"}));
        ASSERT_EQ(setup.exit_code, 0) << setup.out << setup.err;
    }
    // A folder of short files in every format ffmpeg can make, scanned.
    std::string MakeAlbum(const std::vector<std::string>& extensions, const std::string& name = "album") {
        const std::string folder = m_dir.file(name);
        fs::create_directories(folder);
        int n = 0;
        for (const std::string& ext : extensions) {
            const std::string file = folder + "/track" + std::to_string(++n) + "." + ext;
            std::vector<std::string> extra = {"-metadata", "title=Track " + std::to_string(n)};
            if (ext == "opus") extra.insert(extra.end(), {"-ar", "48000"});
            MakeMedia(file, "sine=frequency=" + std::to_string(300 + 200 * n) + ":duration=2", extra);
        }
        CliResult scan = Infoglean({"scan", folder});
        EXPECT_EQ(scan.exit_code, 0) << scan.out << scan.err;
        return folder;
    }
    std::vector<std::string> Files(const std::string& folder) {
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string()[0] != '.') files.push_back(fs::canonical(e.path()));
        std::sort(files.begin(), files.end());
        return files;
    }

    testsupport::TempDir m_dir{"cli-tag"};
};

TEST_F(CliTag, EachFormatCarriesTheStoredValuesInItsOwnTagsAndKeepsItsAudio) {
    const std::string folder = MakeAlbum({"mp3", "flac", "ogg", "opus", "m4a", "wma", "wav", "aiff", "wv"});
    const std::vector<std::string> files = Files(folder);
    std::map<std::string, std::string> packets, inode;
    for (const std::string& f : files) packets[f] = PacketHash(f);
    const std::map<std::string, Stored> stored = StoredLoudness(files);
    CliResult album = Infoglean({"album", "--json", folder});
    ASSERT_EQ(album.exit_code, 0) << album.err;
    const json albumJson = json::parse(album.out);
    const std::string albumGain = albumJson["AlbumGainDB"].get<std::string>() + " dB";
    const std::string albumPeak = albumJson["AlbumPeak"];
    const double albumLufs = std::stod(albumJson["AlbumIntegratedLUFS"].get<std::string>());

    CliResult tag = Infoglean({"tag", folder});
    ASSERT_EQ(tag.exit_code, 0) << tag.out << tag.err;
    EXPECT_NE(tag.err.find("9 files: 9 tagged"), std::string::npos) << tag.err;

    const auto read = MutagenTags(files);
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const std::string ext = fs::path(f).extension().string().substr(1);
        const Stored& s = stored.at(f);
        EXPECT_EQ(PacketHash(f), packets[f]);
        const auto& tags = read.at(f);
        // The file's other tags are kept (ffmpeg puts a WAV's or AIFF's title elsewhere than ID3).
        const std::map<std::string, std::string> titleKey = {
            {"mp3", "TIT2"}, {"m4a", "\xc2\xa9nam"}, {"wma", "Title"}, {"wv", "title"}, {"flac", "title"},
            {"ogg", "title"}, {"opus", "title"}};
        if (titleKey.count(ext)) {
            ASSERT_TRUE(tags.count(titleKey.at(ext))) << titleKey.at(ext);
            EXPECT_EQ(tags.at(titleKey.at(ext)).rfind("Track ", 0), 0u);
        }
        if (ext == "opus") {
            // Q7.8 against -23 LUFS, as the Ogg Opus mapping has it; no ReplayGain keys, header left at 0.
            const auto ff = FfprobeTags(f);
            EXPECT_EQ(ff.at("R128_TRACK_GAIN"), std::to_string(std::lround((-23 - s.lufs) * 256)));
            EXPECT_EQ(ff.at("R128_ALBUM_GAIN"), std::to_string(std::lround((-23 - albumLufs) * 256)));
            EXPECT_EQ(ff.count("REPLAYGAIN_TRACK_GAIN"), 0u);
            EXPECT_EQ(OpusHeaderGainOf(f), 0);
            continue;
        }
        std::string k = "REPLAYGAIN_";
        if (ext == "mp3" || ext == "wav" || ext == "aiff") k = "TXXX:REPLAYGAIN_";
        if (ext == "m4a") k = "----:com.apple.iTunes:replaygain_";
        auto key = [&](const char* name) {
            std::string full = k + name;
            if (ext == "m4a")
                for (size_t i = k.size(); i < full.size(); ++i) full[i] = static_cast<char>(std::tolower(full[i]));
            return full;
        };
        if (ext == "flac" || ext == "ogg") k = "replaygain_";  // mutagen gives Xiph keys in lower case
        auto expect = [&](const char* name, const std::string& value) {
            std::string full = key(name);
            if (ext == "flac" || ext == "ogg")
                for (char& c : full) c = static_cast<char>(std::tolower(c));
            ASSERT_TRUE(tags.count(full)) << full << " missing";
            EXPECT_EQ(tags.at(full), value) << full;
        };
        expect("TRACK_GAIN", Fixed2(-18 - s.lufs));
        expect("TRACK_PEAK", s.peak);
        expect("ALBUM_GAIN", albumGain);
        expect("ALBUM_PEAK", albumPeak);
        if (ext == "mp3" || ext == "wav" || ext == "aiff") {
            EXPECT_EQ(tags.at("ID3 version"), "2.4");
        }
        // ffprobe agrees where it reads the format's tags.
        if (ext == "mp3" || ext == "flac" || ext == "ogg" || ext == "wv") {
            EXPECT_EQ(FfprobeTags(f).at("REPLAYGAIN_TRACK_GAIN"), Fixed2(-18 - s.lufs));
        }
    }

    // Still fresh: scan decodes nothing.
    CliResult rescan = Infoglean({"scan", folder});
    EXPECT_NE(rescan.err.find("9 files: 0 scanned, 9 fresh"), std::string::npos) << rescan.err;

    // A second run changes no byte.
    std::map<std::string, std::string> bytes;
    for (const std::string& f : files) bytes[f] = Bytes(f);
    CliResult again = Infoglean({"tag", folder});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.err.find("9 unchanged"), std::string::npos) << again.err;
    for (const std::string& f : files) EXPECT_EQ(Bytes(f), bytes[f]) << f;
    EXPECT_TRUE(Leftovers(folder).empty());
}

TEST_F(CliTag, NewValuesThatFitGoInPlaceAndOthersThroughAReplacedCopy) {
    const std::string folder = MakeAlbum({"mp3", "flac", "m4a"});
    const std::vector<std::string> files = Files(folder);
    // An ACL that lets one more user read (user::rw- user:4242:r-- group::r-- mask::r-- other::---)
    // and an attribute of the user's own: a rewritten copy must carry both.
    std::string acl;
    const auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
        acl.append(reinterpret_cast<const char*>(&tag), 2).append(reinterpret_cast<const char*>(&perm), 2);
        acl.append(reinterpret_cast<const char*>(&id), 4);
    };
    const uint32_t version = 2;
    acl.append(reinterpret_cast<const char*>(&version), 4);
    entry(0x01, 6, ~0u), entry(0x02, 4, 4242), entry(0x04, 4, ~0u), entry(0x10, 4, ~0u), entry(0x20, 0, ~0u);
    const auto attribute = [](const std::string& f, const char* name) {
        std::string value(256, '\0');
        const ssize_t n = getxattr(f.c_str(), name, value.data(), value.size());
        return n < 0 ? std::string("(none)") : value.substr(0, static_cast<size_t>(n));
    };
    for (const std::string& f : files) {
        ASSERT_EQ(chmod(f.c_str(), 0640), 0);
        ASSERT_EQ(chown(f.c_str(), 1234, 4321), 0);
        ASSERT_EQ(setxattr(f.c_str(), "user.origin", "ripped in 2019", 14, 0), 0) << std::strerror(errno);
        ASSERT_EQ(setxattr(f.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0) << std::strerror(errno);
    }
    std::map<std::string, struct stat> first;
    CliResult tag = Infoglean({"tag", folder});
    ASSERT_EQ(tag.exit_code, 0) << tag.err;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        struct stat st;
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 4321u);
        EXPECT_EQ(attribute(f, "user.origin"), "ripped in 2019");
        EXPECT_EQ(attribute(f, "system.posix_acl_access"), acl);
        first[f] = st;
    }
    EXPECT_NE(tag.out.find("(rewritten)"), std::string::npos) << tag.out;

    // Another target: the same lengths of text, in the padding the first write left.
    CliResult again = Infoglean({"tag", "--target", "-16", folder});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    const std::map<std::string, Stored> stored = StoredLoudness(files);
    const auto tags = MutagenTags(files);
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        struct stat st;
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, first[f].st_ino) << "written in place";
        EXPECT_EQ(st.st_size, first[f].st_size);
        EXPECT_NE(again.out.find("tagged     " + f + "  (in place)"), std::string::npos) << again.out;
        const std::string ext = fs::path(f).extension();
        const std::string key = ext == ".mp3"    ? "TXXX:REPLAYGAIN_TRACK_GAIN"
                                : ext == ".m4a" ? "----:com.apple.iTunes:replaygain_track_gain"
                                                : "replaygain_track_gain";
        EXPECT_EQ(tags.at(f).at(key), Fixed2(-16 - stored.at(f).lufs));
    }
    EXPECT_TRUE(Leftovers(folder).empty());
    CliResult rescan = Infoglean({"scan", folder});
    EXPECT_NE(rescan.err.find("0 scanned, 3 fresh"), std::string::npos) << rescan.err;

    // --keep-mtime: changed tags, the same modification time, and still fresh.
    std::map<std::string, struct stat> kept;
    for (const std::string& f : files) ASSERT_EQ(stat(f.c_str(), &kept[f]), 0);
    ASSERT_EQ(Infoglean({"tag", "--keep-mtime", "--target", "-17", folder}).exit_code, 0);
    for (const std::string& f : files) {
        struct stat st;
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, kept[f].st_mtim.tv_sec) << f;
        EXPECT_EQ(st.st_mtim.tv_nsec, kept[f].st_mtim.tv_nsec) << f;
    }
    EXPECT_EQ(FfprobeTags(files[0]).at("REPLAYGAIN_TRACK_GAIN"), Fixed2(-17 - stored.at(files[0]).lufs));
    CliResult stillFresh = Infoglean({"scan", folder});
    EXPECT_NE(stillFresh.err.find("0 scanned, 3 fresh"), std::string::npos) << stillFresh.err;
}

TEST_F(CliTag, OptionsShapeTheKeysAndValues) {
    const std::string folder = MakeAlbum({"mp3", "opus"});
    const std::string mp3 = Files(folder)[0], opus = Files(folder)[1];
    // An ID3v1 tag at the end is left exactly as it was.
    const std::string withV1 = m_dir.file("v1.mp3");
    MakeMedia(withV1, "sine=frequency=500:duration=2", {"-write_id3v1", "1", "-metadata", "title=Old"});
    ASSERT_EQ(Infoglean({"scan", withV1}).exit_code, 0);
    const std::string v1Before = Bytes(withV1).substr(Bytes(withV1).size() - 128);
    ASSERT_EQ(v1Before.substr(0, 3), "TAG");

    CliResult tag = Infoglean({"tag", "--id3v2", "3", "--lowercase", "--extra", mp3, withV1});
    ASSERT_EQ(tag.exit_code, 0) << tag.err;
    auto tags = MutagenTags({mp3, withV1});
    EXPECT_EQ(tags[mp3]["ID3 version"], "2.3");
    EXPECT_TRUE(tags[mp3].count("TXXX:replaygain_track_gain")) << "lower-case keys";
    EXPECT_FALSE(tags[mp3].count("TXXX:REPLAYGAIN_TRACK_GAIN"));
    EXPECT_EQ(tags[mp3]["TXXX:replaygain_reference_loudness"], "-18.00 LUFS");
    EXPECT_TRUE(tags[mp3].count("TXXX:replaygain_track_range"));
    const std::string after = Bytes(withV1);
    EXPECT_EQ(after.substr(after.size() - 128), v1Before);

    // Back to the default case: the lower-case keys are replaced, not doubled.
    ASSERT_EQ(Infoglean({"tag", mp3}).exit_code, 0);
    tags = MutagenTags({mp3});
    EXPECT_TRUE(tags[mp3].count("TXXX:REPLAYGAIN_TRACK_GAIN"));
    EXPECT_FALSE(tags[mp3].count("TXXX:replaygain_track_gain"));
    EXPECT_FALSE(tags[mp3].count("TXXX:replaygain_reference_loudness"));

    // Clip prevention: a gain that would lift the peak past the ceiling is lowered to meet it.
    const double peak = std::stod(StoredLoudness({mp3})[mp3].peak);
    CliResult clipped = Infoglean({"tag", "--target", "0", "--clip-prevention", "-2", mp3});
    ASSERT_EQ(clipped.exit_code, 0) << clipped.err;
    EXPECT_NE(clipped.out.find("track gain lowered from"), std::string::npos) << clipped.out;
    EXPECT_EQ(FfprobeTags(mp3).at("REPLAYGAIN_TRACK_GAIN"), Fixed2(-2 - 20 * std::log10(peak)));

    // Opus: the header gain carries the album gain (here an album of the one track, measured from
    // its histogram), the R128 tags then relative to it.
    CliResult album = Infoglean({"album", "--json", opus});
    ASSERT_EQ(album.exit_code, 0) << album.err;
    const double albumLufs = std::stod(json::parse(album.out)["AlbumIntegratedLUFS"].get<std::string>());
    const std::string packets = PacketHash(opus);
    CliResult header = Infoglean({"tag", "--opus", "header", opus});
    ASSERT_EQ(header.exit_code, 0) << header.err;
    const int gain = static_cast<int>(std::lround((-23 - albumLufs) * 256));
    EXPECT_NEAR(OpusHeaderGainOf(opus), gain, 1);  // the stored album loudness is rounded to 0.01
    const auto r128 = FfprobeTags(opus);
    // The track is the whole album: its own gain, gated from the same histogram, is the header's.
    EXPECT_EQ(r128.at("R128_TRACK_GAIN"), "0");
    EXPECT_EQ(r128.at("R128_ALBUM_GAIN"), "0");
    EXPECT_EQ(PacketHash(opus), packets);
    EXPECT_NE(header.out.find("scan it again"), std::string::npos) << header.out;
    // ffmpeg applies the header gain when decoding: the file now plays at -23 LUFS.
    ASSERT_EQ(Infoglean({"scan", opus}).exit_code, 0);
    EXPECT_NEAR(StoredLoudness({opus})[opus].lufs, -23.0, 0.05);
    CliResult removed = Infoglean({"tag", "--opus", "header", "--remove", opus});
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_EQ(OpusHeaderGainOf(opus), 0);
    EXPECT_EQ(FfprobeTags(opus).count("R128_TRACK_GAIN"), 0u);

    ASSERT_EQ(Infoglean({"scan", opus}).exit_code, 0);
    ASSERT_EQ(Infoglean({"tag", "--opus", "rg", opus}).exit_code, 0);
    const auto rg = FfprobeTags(opus);
    EXPECT_EQ(rg.at("REPLAYGAIN_TRACK_GAIN"), Fixed2(-18 - StoredLoudness({opus})[opus].lufs));
    EXPECT_EQ(rg.count("R128_TRACK_GAIN"), 0u);
}

TEST_F(CliTag, AlbumValuesFollowTheGroupingAsked) {
    // One album by its tags, spread over two folders with a louder and a quieter track.
    std::vector<std::string> files;
    for (const char* part : {"one", "two"}) {
        const std::string folder = m_dir.file(part);
        fs::create_directories(folder);
        files.push_back(folder + "/track.flac");
        MakeMedia(files.back(), std::string("sine=frequency=500:duration=3,volume=") + (part[0] == 'o' ? "0.9" : "0.1"),
                  {"-metadata", "album=Shared", "-metadata", "album_artist=Band"});
    }
    ASSERT_EQ(Infoglean({"scan", files[0], files[1]}).exit_code, 0);
    CliResult byTag = Infoglean({"album", "--json", "--album-by", "tag", m_dir.file("one"), m_dir.file("two")});
    ASSERT_EQ(byTag.exit_code, 0) << byTag.err;
    const std::string albumGain = json::parse(byTag.out)["AlbumGainDB"].get<std::string>() + " dB";

    ASSERT_EQ(Infoglean({"tag", "--album-by", "tag", m_dir.file("one"), m_dir.file("two")}).exit_code, 0);
    for (const std::string& f : files) EXPECT_EQ(FfprobeTags(f).at("REPLAYGAIN_ALBUM_GAIN"), albumGain) << f;
    const auto quiet = FfprobeTags(files[1]);
    EXPECT_GT(std::stod(quiet.at("REPLAYGAIN_TRACK_GAIN")) - std::stod(quiet.at("REPLAYGAIN_ALBUM_GAIN")), 5.0)
        << "the quiet track takes the loud one's album gain";
    // By folder, each folder is an album of its own track.
    ASSERT_EQ(Infoglean({"tag", m_dir.file("one"), m_dir.file("two")}).exit_code, 0);
    for (const std::string& f : files) {
        const auto tags = FfprobeTags(f);
        EXPECT_NEAR(std::stod(tags.at("REPLAYGAIN_ALBUM_GAIN")), std::stod(tags.at("REPLAYGAIN_TRACK_GAIN")), 0.05) << f;
    }
}

TEST_F(CliTag, DryRunChangesNothingAndRemoveTakesOnlyOurTagsOut) {
    const std::string folder = MakeAlbum({"flac", "mp3"});
    const std::vector<std::string> files = Files(folder);
    std::map<std::string, std::string> bytes;
    for (const std::string& f : files) bytes[f] = Bytes(f);
    CliResult dry = Infoglean({"tag", "--dry-run", folder});
    ASSERT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_NE(dry.out.find("REPLAYGAIN_TRACK_GAIN"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("tags would be written"), std::string::npos) << dry.out;
    for (const std::string& f : files) EXPECT_EQ(Bytes(f), bytes[f]) << f;

    ASSERT_EQ(Infoglean({"tag", folder}).exit_code, 0);
    CliResult shown = Infoglean({"tag", "--dry-run", "--target", "-20", files[0]});
    // The table names what is there and what would come.
    EXPECT_NE(shown.out.find(Fixed2(-18 - StoredLoudness({files[0]})[files[0]].lufs)), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(Fixed2(-20 - StoredLoudness({files[0]})[files[0]].lufs)), std::string::npos) << shown.out;

    CliResult removed = Infoglean({"tag", "--remove", folder});
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    for (const std::string& f : files) {
        const auto tags = FfprobeTags(f);
        EXPECT_EQ(tags.count("REPLAYGAIN_TRACK_GAIN"), 0u) << f;
        EXPECT_EQ(tags.count("REPLAYGAIN_ALBUM_PEAK"), 0u) << f;
        EXPECT_TRUE(tags.count("TITLE")) << f;
    }
    CliResult none = Infoglean({"tag", "--remove", folder});
    EXPECT_NE(none.err.find("2 unchanged"), std::string::npos) << none.err;
}

TEST_F(CliTag, RefusalsNameTheFileAndTheCauseAndTheBatchGoesOn) {
    const std::string folder = MakeAlbum({"mp3", "flac", "mp3", "flac"});
    const std::vector<std::string> files = Files(folder);  // track1.mp3 track2.flac track3.mp3 track4.flac
    const std::string unscanned = folder + "/unscanned.mp3";
    MakeMedia(unscanned, "sine=duration=1");
    // Stale: changed after its scan.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, files[1].c_str(), times, 0), 0);
    ASSERT_EQ(chmod(files[2].c_str(), 0444), 0);
    // Hard-linked, and its tags do not fit: only ever written in place.
    ASSERT_EQ(link(files[3].c_str(), m_dir.file("other-name.flac").c_str()), 0);
    std::map<std::string, std::string> bytes;
    for (const std::string& f : Files(folder)) bytes[f] = Bytes(f);

    CliResult tag = Infoglean({"tag", folder});
    EXPECT_EQ(tag.exit_code, 1) << tag.out << tag.err;
    const struct {
        std::string file, cause;
    } refusals[] = {
        {unscanned, "no stored loudness results (scan it first"},
        {files[1], "changed since it was scanned"},
        {files[2], "read-only"},
        {files[3], "hard links and its new tags do not fit"},
    };
    for (const auto& r : refusals) {
        EXPECT_NE(tag.out.find("failed     " + r.file + ": "), std::string::npos) << r.file << "\n" << tag.out;
        const size_t line = tag.out.find(r.file + ": ");
        EXPECT_NE(tag.out.find(r.cause, line), std::string::npos) << r.cause << "\n" << tag.out;
        EXPECT_EQ(Bytes(r.file), bytes[fs::canonical(r.file)]) << r.file;
    }
    EXPECT_NE(tag.out.find("tagged     " + files[0]), std::string::npos) << tag.out;
    EXPECT_TRUE(Leftovers(folder).empty());

    // With --scan the missing and stale ones are scanned and tagged in the same run.
    CliResult scanned = Infoglean({"tag", "--scan", unscanned, files[1]});
    EXPECT_EQ(scanned.exit_code, 0) << scanned.out << scanned.err;
    EXPECT_TRUE(FfprobeTags(unscanned).count("REPLAYGAIN_TRACK_GAIN"));
}

// A user who may write the file but not the prefix's registry: the tags go in, but the results
// cannot follow the file's new stamp, so the file counts as failed, and the journal left beside it
// lets a run by the prefix's owner finish the re-stamp without decoding.
TEST_F(CliTag, ARegistryTheUserCannotWriteFailsTheFileAndARunByItsOwnerFinishesIt) {
    if (std::string why = clitest::UnprivilegedUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::string folder = MakeAlbum({"flac"});
    const std::string file = Files(folder)[0];
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const std::string& mine : {m_dir.path(), folder, file})
        ASSERT_EQ(chown(mine.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << mine;
    for (const auto& e : fs::recursive_directory_iterator(testsupport::test_prefix()))
        fs::permissions(e.path(), e.is_directory() ? fs::perms(0755) : fs::perms(0644));
    fs::permissions(testsupport::test_prefix(), fs::perms(0755));

    CliResult tag = clitest::RunCliUnprivileged(WithPrefix({"tag", file}));
    EXPECT_EQ(tag.exit_code, 1) << tag.out << tag.err;
    EXPECT_NE(tag.err.find(file + ": tagged, but its stored results could not be re-stamped"), std::string::npos)
        << tag.err;
    EXPECT_TRUE(FfprobeTags(file).count("REPLAYGAIN_TRACK_GAIN"));

    CliResult finished = Infoglean({"tag", file});
    EXPECT_EQ(finished.exit_code, 0) << finished.out << finished.err;
    EXPECT_NE(finished.err.find("finished what a stopped run left"), std::string::npos) << finished.err;
    CliResult scan = Infoglean({"scan", file});
    EXPECT_NE(scan.err.find("1 file: 0 scanned, 1 fresh"), std::string::npos) << scan.err;
}

TEST_F(CliTag, AFileAnotherRunIsWritingIsLeftToIt) {
    const std::string folder = MakeAlbum({"mp3"});
    const std::string file = Files(folder)[0];
    const std::string before = Bytes(file);
    // What a run under way has beside the file: its copy, not yet renamed.
    const std::string copy = folder + "/." + fs::path(file).filename().string() + ".infoglean-new";
    std::ofstream(copy) << "a copy being written";
    const int held = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);  // as a running tag holds it
    CliResult busy = Infoglean({"tag", file});
    EXPECT_EQ(busy.exit_code, 1) << busy.out << busy.err;
    EXPECT_NE(busy.out.find("another tag run is writing it"), std::string::npos) << busy.out;
    EXPECT_EQ(Bytes(file), before);
    EXPECT_TRUE(fs::exists(copy)) << "another run's copy is not taken away under it";
    close(held);
    // Once that run is gone, what it left is cleaned up and the file tagged.
    CliResult after = Infoglean({"tag", file});
    EXPECT_EQ(after.exit_code, 0) << after.out << after.err;
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(FfprobeTags(file).count("REPLAYGAIN_TRACK_GAIN"));
}

TEST_F(CliTag, WhatAStoppedRunLeftBesideAFileIsFoundAndCleanedUpFirst) {
    const std::string folder = MakeAlbum({"mp3", "mp3"});
    const std::vector<std::string> files = Files(folder);
    ASSERT_EQ(files.size(), 2u);
    ASSERT_EQ(Infoglean({"tag", folder}).exit_code, 0);
    // A copy a stopped run never put in place, beside one file of the folder; the new values then
    // fit in the tags' padding, so nothing of this run writes over that copy.
    const std::string copy = folder + "/." + fs::path(files[1]).filename().string() + ".infoglean-new";
    std::ofstream(copy) << "a stopped run's copy";
    CliResult again = Infoglean({"tag", "--target", "-17", folder});
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_NE(again.err.find(files[1] + ": finished what a stopped run left"), std::string::npos) << again.err;
    EXPECT_EQ(again.err.find(files[0] + ": finished"), std::string::npos) << again.err;
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_NE(again.out.find(files[1] + "  (in place)"), std::string::npos) << again.out;
}

TEST_F(CliTag, AFullDiskAndAReadOnlyFileSystemLeaveTheFileAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string mount = m_dir.file("small");
    fs::create_directories(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=2m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{mount};
    const std::string wav = mount + "/big.wav";
    MakeMedia(wav, "sine=duration=8", {"-ac", "1", "-ar", "44100"});  // about 700 kB: a copy does not fit twice
    ASSERT_EQ(Infoglean({"scan", wav}).exit_code, 0);
    const std::string before = Bytes(wav);
    {
        // Fill the disk so that the copy cannot be written whole.
        std::ofstream filler(mount + "/filler", std::ios::binary);
        const std::string block(64 * 1024, 'x');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
        }
    }
    CliResult full = Infoglean({"tag", wav});
    EXPECT_EQ(full.exit_code, 1) << full.out << full.err;
    EXPECT_NE(full.out.find("the disk is full"), std::string::npos) << full.out;
    EXPECT_EQ(Bytes(wav), before);
    EXPECT_TRUE(Leftovers(mount).empty());

    fs::remove(mount + "/filler");
    ASSERT_EQ(::mount("tmpfs", mount.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=2m"), 0);
    CliResult readOnly = Infoglean({"tag", wav});
    EXPECT_EQ(readOnly.exit_code, 1) << readOnly.out << readOnly.err;
    EXPECT_NE(readOnly.out.find("read-only"), std::string::npos) << readOnly.out;
    EXPECT_EQ(Bytes(wav), before);
}

TEST_F(CliTag, LinksKeepTheirShape) {
    const std::string folder = MakeAlbum({"mp3"});
    const std::string file = Files(folder)[0];
    // A symbolic link: its target is what is tagged; the link stays a link.
    const std::string symlink = m_dir.file("link.mp3");
    fs::create_symlink(file, symlink);
    ASSERT_EQ(Infoglean({"tag", symlink}).exit_code, 0);
    EXPECT_TRUE(fs::is_symlink(symlink));
    EXPECT_TRUE(FfprobeTags(file).count("REPLAYGAIN_TRACK_GAIN"));
    // A hard link whose new tags fit: written in place, so both names still share the file.
    const std::string other = m_dir.file("hard.mp3");
    ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    CliResult again = Infoglean({"tag", "--target", "-20", file});
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    struct stat a, b;
    ASSERT_EQ(stat(file.c_str(), &a), 0);
    ASSERT_EQ(stat(other.c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(FfprobeTags(other).at("REPLAYGAIN_TRACK_GAIN"), Fixed2(-20 - StoredLoudness({file})[file].lufs));
}

TEST_F(CliTag, CtrlCFinishesTheFilesUnderWayAndStops) {
    const std::string folder = MakeAlbum(std::vector<std::string>(24, "flac"));
    clitest::CliProcess run(WithPrefix({"tag", "--jobs", "2", folder}));
    ASSERT_TRUE(run.WaitForError("[2/", std::chrono::seconds(20)));
    run.Signal(SIGINT);
    CliResult stopped = run.Wait();
    EXPECT_EQ(stopped.exit_code, 130) << stopped.err;
    EXPECT_NE(stopped.err.find("interrupted: every file is either as it was or fully tagged"), std::string::npos)
        << stopped.err;
    EXPECT_NE(stopped.err.find("not done"), std::string::npos) << stopped.err;
    EXPECT_TRUE(Leftovers(folder).empty());
    CliResult rest = Infoglean({"tag", folder});
    EXPECT_EQ(rest.exit_code, 0) << rest.err;
    EXPECT_NE(rest.err.find("24 files: "), std::string::npos) << rest.err;
    EXPECT_EQ(rest.err.find("24 unchanged"), std::string::npos) << "the first run stopped early: " << rest.err;
}

TEST_F(CliTag, KilledAtAnyMomentEveryFileIsWholeAndARerunCleansUp) {
    std::vector<std::string> formats;
    for (int i = 0; i < 18; ++i) formats.push_back(i % 3 == 0 ? "flac" : i % 3 == 1 ? "mp3" : "m4a");
    const std::string folder = MakeAlbum(formats);
    const std::vector<std::string> files = Files(folder);
    std::map<std::string, std::string> packets;
    for (const std::string& f : files) packets[f] = PacketHash(f);

    std::mt19937 random(20270102);
    const char* targets[] = {"-18", "-14", "-20", "-16"};
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            clitest::CliProcess run(WithPrefix({"tag", "--jobs", "3", "--target", targets[round % 4], folder}));
            // Part-way: once some files are done, while the jobs are in the middle of others.
            const int done = std::uniform_int_distribution<>(1, static_cast<int>(files.size()) - 2)(random);
            run.WaitForError("[" + std::to_string(done) + "/", std::chrono::seconds(20));
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<>(0, 3000)(random)));
            run.Signal(SIGKILL);
            run.Wait();
        }
        // Whatever the moment, every file reads as media with its packets as they were, and its
        // tags are one whole set.
        const auto tags = MutagenTags(files);
        for (const std::string& f : files) {
            ASSERT_EQ(PacketHash(f), packets[f]) << f;
            const auto& t = tags.at(f);
            size_t ours = 0;
            for (const auto& [k, v] : t) ours += (k.find("eplaygain") != std::string::npos || k.find("EPLAYGAIN") != std::string::npos);
            EXPECT_TRUE(ours == 0 || ours == 4) << f << ": " << ours << " gain tags";
        }
        CliResult rerun = Infoglean({"tag", "--target", targets[round % 4], folder});
        ASSERT_EQ(rerun.exit_code, 0) << rerun.out << rerun.err;
        EXPECT_TRUE(Leftovers(folder).empty());
        CliResult fresh = Infoglean({"scan", folder});
        EXPECT_NE(fresh.err.find("0 scanned, 18 fresh"), std::string::npos) << fresh.err;
    }
}

}  // namespace
