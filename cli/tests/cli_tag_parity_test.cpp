// tag against loudgain, the loudness scanner most users tag with today: one album made by ffmpeg in
// every format loudgain writes, one copy tagged by `loudgain -a`, one by `infoglean scan` and
// `infoglean tag`, both read back by readers of neither (ffprobe; mutagen for WAV, whose ID3 chunk
// ffprobe does not read).
//
// Where the two differ, and why (measured on this fixture and checked against libebur128, which
// both measure with):
// - Peaks of lossy formats. loudgain converts the decoded audio to 16-bit integers before
//   measuring; we measure what the decoder gives (float for MP3, Vorbis, AAC and WMA). Its true
//   peak then differs from ours by the 16-bit rounding (half a step, 2^-16) through the
//   true-peak interpolator, whose largest phase sums to 1.864 in absolute value: at most 2.85e-5,
//   and half a unit of the sixth decimal for the text of each. Lossless sources made at 16 bits
//   reach both as the same samples, so there the peaks must be equal as text (made from ffmpeg's
//   float sources without -sample_fmt s16, FLAC and WavPack keep 24 or 32 bits, which loudgain
//   rounds to 16: 0.026551 against 0.026528).
// - MP4 keys: loudgain writes the freeform atoms in upper case unless -L; our custom is lower case,
//   as players of that format read them. The M4A row runs loudgain with -L.
// - The tracks fade out and end in 0.3 s of silence, as album tracks do. loudgain leaves each WMA
//   track's last frame (2048 samples, the one the decoder gives only when drained at the end of
//   the stream) out of its measurement. Ending on sound, its peak then misses that frame's codec
//   transient (a 1 kHz sine cut off after 5 s: 0.026917 against 0.030566, which is libebur128's
//   figure over the whole decode, and ffmpeg's ebur128 filter's), and its album gain the frame's
//   blocks (this album without the silence: 6.65 against our 6.62 dB).
// Nothing else may differ: the gains, the Opus R128 gains (Q7.8, steps of 1/256 dB: one step
// apart when worked out from a loudness rounded to 0.01) and the set of keys are equal as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_process.h"
#include "run_process.h"
#include "temp_prefix.h"

namespace fs = std::filesystem;
using clitest::CliResult;
using clitest::RunCli;
using nlohmann::json;

namespace {

// The largest difference of a lossy format's peak that the 16-bit rounding explains (above), with
// the two six-decimal texts' rounding.
constexpr double kLossyPeakTolerance = 1.8642 / 65536.0 + 1e-6;

using clitest::WithPrefix;

std::string RunTool(const std::vector<std::string>& argv) {
    const testsupport::ProcessResult r = testsupport::run_process(argv);
    EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.output;
    return r.output;
}

using Tags = std::map<std::string, std::string>;

std::string InCase(std::string key, bool lower) {
    std::transform(key.begin(), key.end(), key.begin(),
                   [lower](unsigned char c) { return lower ? std::tolower(c) : std::toupper(c); });
    return key;
}

// The gain tags only: those of either tool's vocabulary, as the reader shows their keys.
bool IsGainKey(const std::string& key) {
    const std::string upper = InCase(key, false);
    return upper.find("REPLAYGAIN_") != std::string::npos || upper.rfind("R128_", 0) == 0;
}

Tags FfprobeGainTags(const std::string& path) {
    const json j = json::parse(RunTool({"/usr/bin/ffprobe", "-v", "error", "-of", "json", "-show_entries",
                                    "format_tags:stream_tags", path}));
    Tags tags;
    auto take = [&](const json& t) {
        for (const auto& [k, v] : t.items())
            if (IsGainKey(k)) tags[k] = v.get<std::string>();
    };
    if (j.contains("format") && j["format"].contains("tags")) take(j["format"]["tags"]);
    for (const json& s : j.value("streams", json::array()))
        if (s.contains("tags")) take(s["tags"]);
    return tags;
}

// A WAV file's ID3 chunk, by mutagen: TXXX frames by their description.
Tags MutagenWavGainTags(const std::string& path) {
    const char* const script = R"(
import json, sys, mutagen.wave
f = mutagen.wave.WAVE(sys.argv[1])
tags = {}
for frame in (f.tags.getall('TXXX') if f.tags else []):
    tags[frame.desc] = str(frame.text[0])
print(json.dumps(tags))
)";
    Tags all;
    json::parse(RunTool({"/usr/bin/python3", "-c", script, path})).get_to(all);
    Tags tags;
    for (const auto& [k, v] : all)
        if (IsGainKey(k)) tags[k] = v;
    return tags;
}

std::vector<std::string> KeysOf(const Tags& tags) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : tags) keys.push_back(k);
    return keys;
}

// The keys a tagged file of the format carries, in name order: Opus's R128 pair (upper case, as
// the Ogg Opus mapping spells them), else the ReplayGain four.
std::vector<std::string> GainKeys(const std::string& ext, bool lower) {
    if (ext == "opus") return {"R128_ALBUM_GAIN", "R128_TRACK_GAIN"};
    std::vector<std::string> keys;
    for (const char* k : {"REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK"})
        keys.push_back(InCase(k, lower));
    return keys;
}

struct Format {
    std::string ext;
    std::vector<std::string> encode;        // ffmpeg's output options
    std::vector<std::string> loudgainExtra; // beyond -a -s i
    bool lossless16;                        // the decoder gives the 16-bit samples both measure
};

const std::vector<Format>& Formats() {
    static const std::vector<Format> formats = {
        {"flac", {"-c:a", "flac", "-sample_fmt", "s16"}, {}, true},
        {"wv", {"-c:a", "wavpack", "-sample_fmt", "s16p"}, {}, true},
        {"aiff", {"-c:a", "pcm_s16be"}, {}, true},
        {"wav", {"-c:a", "pcm_s16le"}, {}, true},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "160k"}, {}, false},
        {"ogg", {"-c:a", "libvorbis"}, {}, false},
        {"m4a", {"-c:a", "aac", "-b:a", "160k"}, {"-L"}, false},
        {"wma", {"-c:a", "wmav2"}, {}, false},
        {"opus", {"-c:a", "libopus", "-ar", "48000"}, {}, false},
    };
    return formats;
}

// The album: a steady tone, a quiet one with a 2 ms burst at -0.5 dBFS, and pink noise, each
// fading out. The burst sets the album peak and makes the second track's gain and the album's
// clip once raised, for the clip prevention case.
const std::vector<std::string> kTracks = {
    "sine=frequency=440:duration=4,afade=t=out:st=3.5:d=0.5,apad=pad_dur=0.3",
    "aevalsrc=exprs=0.03*sin(2*PI*1000*t)+0.94*between(t\\,1\\,1.002)*sin(2*PI*1500*t):s=44100:d=3,"
    "afade=t=out:st=2.5:d=0.5,apad=pad_dur=0.3",
    "anoisesrc=d=4:c=pink:a=0.25:seed=7,afade=t=out:st=3.5:d=0.5,apad=pad_dur=0.3",
};

class CliTagParity : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const CliResult setup = RunCli(WithPrefix({"setup"}));
        ASSERT_EQ(setup.exit_code, 0) << setup.out << setup.err;
    }

    // The album in each format, twice: loudgain's copy tagged with its options, ours scanned and
    // tagged with ours. Each format's folder is one album to both.
    void TagBoth(const std::vector<std::string>& loudgainOptions, const std::vector<std::string>& tagOptions) {
        std::vector<std::string> ourFolders;
        for (const Format& f : Formats()) {
            const std::string theirs = m_dir.file("loudgain/" + f.ext), ours = m_dir.file("infoglean/" + f.ext);
            fs::create_directories(theirs);
            fs::create_directories(ours);
            std::vector<std::string> loudgain = {"/usr/bin/loudgain", "-q", "-a", "-s", "i"};
            loudgain.insert(loudgain.end(), loudgainOptions.begin(), loudgainOptions.end());
            loudgain.insert(loudgain.end(), f.loudgainExtra.begin(), f.loudgainExtra.end());
            for (size_t i = 0; i < kTracks.size(); ++i) {
                const std::string name = "track " + std::to_string(i + 1) + "." + f.ext;
                std::vector<std::string> make = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                                                 "-i", kTracks[i], "-ac", "2"};
                make.insert(make.end(), f.encode.begin(), f.encode.end());
                make.push_back(theirs + "/" + name);
                RunTool(make);
                fs::copy_file(theirs + "/" + name, ours + "/" + name);
                loudgain.push_back(theirs + "/" + name);
            }
            RunTool(loudgain);
            ourFolders.push_back(ours);
        }
        std::vector<std::string> scan = {"scan"};
        scan.insert(scan.end(), ourFolders.begin(), ourFolders.end());
        const CliResult scanned = RunCli(WithPrefix(scan));
        ASSERT_EQ(scanned.exit_code, 0) << scanned.out << scanned.err;
        std::vector<std::string> tag = {"tag"};
        tag.insert(tag.end(), tagOptions.begin(), tagOptions.end());
        tag.insert(tag.end(), ourFolders.begin(), ourFolders.end());
        const CliResult tagged = RunCli(WithPrefix(tag));
        ASSERT_EQ(tagged.exit_code, 0) << tagged.out << tagged.err;
    }

    // lowercase: loudgain ran with -L, we with --lowercase.
    void ExpectSameTags(bool lowercase = false) {
        for (const Format& f : Formats()) {
            // MP4 keys are lower case in every run (above). loudgain -L lowers the keys of the
            // formats its help names (MP3, MP4, WMA, WAV, AIFF); --lowercase lowers WavPack's APE
            // keys as well, which APEv2 compares without case, so the values are compared by key
            // whatever its case.
            const bool lowers = f.ext == "mp3" || f.ext == "m4a" || f.ext == "wma" || f.ext == "wav" || f.ext == "aiff";
            const bool theirLower = f.ext == "m4a" || (lowercase && lowers);
            const bool ourLower = f.ext == "m4a" || (lowercase && (lowers || f.ext == "wv"));
            for (size_t i = 0; i < kTracks.size(); ++i) {
                const std::string name = f.ext + "/track " + std::to_string(i + 1) + "." + f.ext;
                SCOPED_TRACE(name);
                auto read = f.ext == "wav" ? MutagenWavGainTags : FfprobeGainTags;
                const Tags theirs = read(m_dir.file("loudgain/" + name));
                const Tags ours = read(m_dir.file("infoglean/" + name));
                ASSERT_EQ(KeysOf(theirs), GainKeys(f.ext, theirLower));
                ASSERT_EQ(KeysOf(ours), GainKeys(f.ext, ourLower));
                for (const auto& [key, value] : theirs) {
                    const std::string ourValue = ours.at(InCase(key, ourLower));
                    const bool peak = InCase(key, false).find("PEAK") != std::string::npos;
                    if (peak && !f.lossless16)
                        EXPECT_NEAR(std::stod(ourValue), std::stod(value), kLossyPeakTolerance)
                            << key << ": ours " << ourValue << ", loudgain's " << value;
                    else
                        EXPECT_EQ(ourValue, value) << key;
                }
            }
        }
    }

    testsupport::TempDir m_dir{"cli-tag-parity"};
};

TEST_F(CliTagParity, AlbumTagsEqualLoudgainsInEveryFormat) {
    TagBoth({}, {});
    ExpectSameTags();
}

TEST_F(CliTagParity, LowerCaseKeysAsLoudgainWritesThem) {
    TagBoth({"-L"}, {"--lowercase"});
    ExpectSameTags(true);
}

// Both lower a gain so that peak x gain stays at -1 dBTP: the burst of the second track makes it
// and the album lower theirs.
TEST_F(CliTagParity, ClipPreventionLowersTheGainsAsLoudgainDoes) {
    TagBoth({"-k"}, {"--clip-prevention", "-1"});
    ExpectSameTags();
    // Lowered indeed, to the ceiling: the gains equal -1 dBTP less the peak.
    const Tags second = FfprobeGainTags(m_dir.file("infoglean/flac/track 2.flac"));
    for (const std::string of : {"TRACK", "ALBUM"}) {
        char lowered[32];
        std::snprintf(lowered, sizeof lowered, "%.2f dB",
                      -1.0 - 20.0 * std::log10(std::stod(second.at("REPLAYGAIN_" + of + "_PEAK"))));
        EXPECT_EQ(second.at("REPLAYGAIN_" + of + "_GAIN"), lowered) << of;
    }
}

}  // namespace
