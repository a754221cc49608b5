// The tags acquirer end to end: files tagged by ffmpeg and by mutagen run through the real
// manager, and what it stored held against what ffprobe reads from the same files.
#include <InfogleanAcquirers.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "acquirer_fixture.h"
#include "run_process.h"

namespace acquirerstest {
namespace {

using nlohmann::json;

// Takes the program and its arguments as a list. A non-zero exit marks the test as failed, with
// the tool's output in the message, but the caller still gets that output and goes on.
std::string RunTool(const std::vector<std::string>& argv) {
    testsupport::ProcessResult r = testsupport::run_process(argv);
    EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.output;
    return r.output;
}

// The entries follow ffprobe's own -show_entries syntax. Limiting the log to errors keeps the
// banner out of the output, which has to parse as JSON; anything else makes parse throw and fails
// the test.
json Ffprobe(const std::string& file, const std::string& entries) {
    return json::parse(RunTool({"/usr/bin/ffprobe", "-v", "error", "-show_entries", entries, "-of", "json", file}));
}

// ffprobe's tags of the file and of its streams, keyed in lower case without underscores
// ("album_artist" and "ALBUMARTIST" alike give "albumartist").
std::map<std::string, std::string> ProbedTags(const std::string& file) {
    json probed = Ffprobe(file, "format_tags:stream_tags");
    std::map<std::string, std::string> tags;
    auto add = [&](const json& t) {
        for (auto& [key, value] : t.items()) {
            std::string k;
            for (char c : key)
                if (c != '_') k += char(std::tolower(static_cast<unsigned char>(c)));
            // emplace keeps the first value of a key. The file's tags are added before those of
            // the streams, so the file's win where both have one.
            tags.emplace(k, value.get<std::string>());
        }
    };
    // Both places are needed: Ogg files, for instance, carry their comments on the stream, while
    // MP3 has its tags on the file.
    if (probed["format"].contains("tags")) add(probed["format"]["tags"]);
    for (const json& s : probed["streams"])
        if (s.contains("tags")) add(s["tags"]);
    return tags;
}

// Arguments for ffmpeg, shared by the tests that need tagged files. The title mixes quotes, a
// comma, an accented letter and a symbol outside Latin-1, so a wrong text encoding shows up as a
// difference; track and disc carry a total after the slash.
const std::vector<std::string> kMetadata = {
    "-metadata", "title=Caf\u00e9, \"live\" \u266b", "-metadata", "artist=\u00c4rtist & Friends",
    "-metadata", "album=Album: Part 1",                 "-metadata", "album_artist=The Band",
    "-metadata", "track=3/12",                          "-metadata", "disc=1/2",
    "-metadata", "date=2019-03-01",                     "-metadata", "genre=Rock"};

class TagsAcquirer : public AcquirerFixture {
protected:
    // Runs once for the suite, before its first test, so that each Scan finds the acquirer
    // registered.
    static void SetUpTestSuite() { RegisterModules({TAGS_ACQUIRER_PATH}); }
    // A run that does not complete is reported under the file's name, yet whatever was stored is
    // still returned for the checks that follow.
    StoredResults Scan(const std::string& file) {
        EXPECT_TRUE(AcquirerFixture::Run(file, {CLSID_TagsAcquirer}).completed()) << file;
        return Stored(CLSID_TagsAcquirer, file);
    }
    // A two-second tone in the suite's folder, encoded as the arguments say.
    static std::string MakeTone(const std::string& name, std::vector<std::string> arguments) {
        const std::string path = Folder() + "/" + name;
        std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "sine=frequency=440:duration=2"};
        // The arguments stand between the tone's input and the output path, so ffmpeg takes them
        // as output options. A further "-i" at their start becomes input 1, which is how the cover
        // picture gets in.
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(path);
        RunTool(argv);
        return path;
    }
};

std::string Text(const StoredResults& r, const char* name) {
    auto it = r.find(name);
    return it == r.end() ? "<none>" : it->second.text();
}
// The number as decimal text, which compares directly with the strings that ffprobe prints.
std::string Number(const StoredResults& r, const char* name) {
    auto it = r.find(name);
    return it == r.end() ? "<none>" : std::to_string(it->second.number());
}

// Every tag ffprobe reads back from an ffmpeg-tagged file, in each container's own tag format, is
// stored with the same text; numbers "3/12" as number and total.
TEST_F(TagsAcquirer, StoresTheTagsFfprobeReadsInEveryFormat) {
    // The rows differ where the formats do: the WMA row leaves out the date, the WAV row the album
    // artist and disc, and those keys are not checked there. AIFF needs the extra option because
    // ffmpeg writes ID3v2 into it only on request.
    const struct {
        const char* name;
        std::vector<std::string> encoding;
        std::vector<std::string> expectedKeys;  // what this format's tags carry, so that none is skipped unseen
    } cases[] = {
        {"tagged.mp3", {"-c:a", "libmp3lame"}, {"title", "artist", "album", "albumartist", "track", "disc", "date", "genre"}},
        {"tagged.flac", {"-c:a", "flac"}, {"title", "artist", "album", "albumartist", "track", "disc", "date", "genre"}},
        {"tagged.ogg", {"-c:a", "libvorbis"}, {"title", "artist", "album", "albumartist", "track", "disc", "date", "genre"}},
        {"tagged.opus", {"-c:a", "libopus"}, {"title", "artist", "album", "albumartist", "track", "disc", "date", "genre"}},
        {"tagged.m4a", {"-c:a", "aac"}, {"title", "artist", "album", "albumartist", "track", "disc", "date", "genre"}},
        {"tagged.wma", {"-c:a", "wmav2"}, {"title", "artist", "album", "albumartist", "track", "disc", "genre"}},
        {"tagged.wav", {"-c:a", "pcm_s16le"}, {"title", "artist", "album", "track", "date", "genre"}},
        {"tagged.aiff", {"-c:a", "pcm_s16be", "-write_id3v2", "1"},
         {"title", "artist", "album", "albumartist", "track", "disc", "date", "genre"}},
    };
    // Keys found here are compared as whole texts; the others must be in the map of positions
    // below. A new expected key therefore needs an entry in one of the two.
    const std::map<std::string, const char*> textResults = {
        {"title", RESULT_TAG_TITLE}, {"artist", RESULT_TAG_ARTIST}, {"album", RESULT_TAG_ALBUM},
        {"albumartist", RESULT_TAG_ALBUM_ARTIST}, {"date", RESULT_TAG_DATE}, {"genre", RESULT_TAG_GENRE}};
    const std::map<std::string, std::pair<const char*, const char*>> positions = {
        {"track", {RESULT_TAG_TRACK_NUMBER, RESULT_TAG_TRACK_TOTAL}},
        {"disc", {RESULT_TAG_DISC_NUMBER, RESULT_TAG_DISC_TOTAL}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.encoding;
        args.insert(args.end(), kMetadata.begin(), kMetadata.end());
        const std::string file = MakeTone(c.name, args);
        // Expectations come from the encoded file and not from the arguments, so what a format
        // itself changes in a tag is not held against the acquirer.
        const std::map<std::string, std::string> probed = ProbedTags(file);
        const StoredResults stored = Scan(file);
        for (const std::string& key : c.expectedKeys) {
            // Stops the test if the fixture lacks the tag, before at() below would throw for it.
            ASSERT_TRUE(probed.count(key)) << "ffprobe reads no " << key;
            const std::string& value = probed.at(key);
            if (auto t = textResults.find(key); t != textResults.end()) {
                EXPECT_EQ(Text(stored, t->second), value) << key;
            } else {
                const auto [number, total] = positions.at(key);
                size_t slash = value.find('/');
                // For "3/12" the number must be "3" and the total "12". Without a slash, substr
                // takes the whole text as the number, and no total may be stored.
                EXPECT_EQ(Number(stored, number), value.substr(0, slash)) << key;
                EXPECT_EQ(Number(stored, total), slash == std::string::npos ? "<none>" : value.substr(slash + 1)) << key;
            }
        }
    }
}

// Identifiers, the compilation flag and the gain tags as the field's taggers write them, in each
// format's own spelling (written with mutagen where ffmpeg cannot: ID3 UFID, MP4 freeform atoms,
// ASF attributes, APEv2 on an MP3).
TEST_F(TagsAcquirer, StoresIdentifiersCompilationAndGainTagsAsTaggersWriteThem) {
    // One file per tag format. They are made untagged by these arguments, and the script below
    // then adds the tags to each in place.
    const std::string flac = MakeTone("ids.flac", {"-c:a", "flac"});
    const std::string opus = MakeTone("ids.opus", {"-c:a", "libopus"});
    const std::string mp3 = MakeTone("ids.mp3", {"-c:a", "libmp3lame"});
    const std::string m4a = MakeTone("ids.m4a", {"-c:a", "aac"});
    const std::string wma = MakeTone("ids.wma", {"-c:a", "wmav2"});
    // The same identifiers go in under each format's own names. The MP3 has its recording id in a
    // UFID frame and the rest in TXXX frames, MP4 uses freeform atoms with the iTunes prefix, and
    // ASF separates words with a slash. The MP3 also gets an APEv2 tag holding only an album gain,
    // so that the merging of both tags is tested.
    const std::string script = R"(
import sys
from mutagen.flac import FLAC
from mutagen.oggopus import OggOpus
from mutagen.id3 import ID3, UFID, TXXX, TCMP
from mutagen.mp4 import MP4, MP4FreeForm
from mutagen.asf import ASF
from mutagen.apev2 import APEv2
flac, opus, mp3, m4a, wma = sys.argv[1:]
ids = [('Track Id', 'rec-1'), ('Album Id', 'rel-2'), ('Release Group Id', 'rg-3')]
for path, cls in ((flac, FLAC), (opus, OggOpus)):
    f = cls(path)
    f['MUSICBRAINZ_TRACKID'] = 'rec-1'; f['MUSICBRAINZ_ALBUMID'] = 'rel-2'
    f['MUSICBRAINZ_RELEASEGROUPID'] = 'rg-3'; f['ACOUSTID_ID'] = 'aid-4'; f['ACOUSTID_FINGERPRINT'] = 'AQAAfp'
    f['COMPILATION'] = '1'
    if cls is FLAC:
        f['REPLAYGAIN_TRACK_GAIN'] = '-4.36 dB'; f['REPLAYGAIN_TRACK_PEAK'] = '0.428600'
    else:
        f['R128_TRACK_GAIN'] = '-1116'; f['R128_ALBUM_GAIN'] = '-900'
    f.save()
t = ID3(mp3)
t.add(UFID(owner='http://musicbrainz.org', data=b'rec-1'))
for desc, value in [('MusicBrainz Album Id', 'rel-2'), ('MusicBrainz Release Group Id', 'rg-3'),
                    ('Acoustid Id', 'aid-4'), ('Acoustid Fingerprint', 'AQAAfp'),
                    ('REPLAYGAIN_TRACK_GAIN', '-4.36 dB'), ('REPLAYGAIN_TRACK_PEAK', '0.428600')]:
    t.add(TXXX(encoding=3, desc=desc, text=[value]))
t.add(TCMP(encoding=3, text=['1']))
t.save()
ape = APEv2()
ape['REPLAYGAIN_ALBUM_GAIN'] = '-3.10 dB'
ape.save(mp3)
m = MP4(m4a)
for name, value in [('MusicBrainz Track Id', 'rec-1'), ('MusicBrainz Album Id', 'rel-2'),
                    ('MusicBrainz Release Group Id', 'rg-3'), ('Acoustid Id', 'aid-4'),
                    ('Acoustid Fingerprint', 'AQAAfp'), ('replaygain_track_gain', '-4.36 dB'),
                    ('replaygain_track_peak', '0.428600')]:
    m['----:com.apple.iTunes:' + name] = [MP4FreeForm(value.encode())]
m['cpil'] = True
m.save()
a = ASF(wma)
for name, value in [('MusicBrainz/Track Id', 'rec-1'), ('MusicBrainz/Album Id', 'rel-2'),
                    ('MusicBrainz/Release Group Id', 'rg-3'), ('Acoustid/Id', 'aid-4'),
                    ('Acoustid/Fingerprint', 'AQAAfp'), ('replaygain_track_gain', '-4.36 dB'),
                    ('replaygain_track_peak', '0.428600')]:
    a[name] = [value]
a['WM/IsCompilation'] = [True]
a.save()
)";
    // With "-c", the arguments after the script become sys.argv[1:]; their order must match the
    // line in the script that unpacks them.
    RunTool({"/usr/bin/python3", "-c", script, flac, opus, mp3, m4a, wma});
    // Expected lines are in key order, as the acquirer's map yields them, not in the order of
    // writing: the script sets the Opus track gain first, yet the album gain is expected first.
    // The lower-case names in the MP4 and ASF files must come out in upper case.
    const std::string replayGain = "REPLAYGAIN_TRACK_GAIN=-4.36 dB\nREPLAYGAIN_TRACK_PEAK=0.428600";
    for (const auto& [file, gains] : std::vector<std::pair<std::string, std::string>>{
             {flac, replayGain},
             {opus, "R128_ALBUM_GAIN=-900\nR128_TRACK_GAIN=-1116"},
             {mp3, "REPLAYGAIN_ALBUM_GAIN=-3.10 dB\n" + replayGain},  // the album gain from an APEv2 tag beside ID3v2
             {m4a, replayGain}, {wma, replayGain}}) {
        SCOPED_TRACE(file);
        const StoredResults stored = Scan(file);
        EXPECT_EQ(Text(stored, RESULT_TAG_MUSICBRAINZ_RECORDING_ID), "rec-1");
        EXPECT_EQ(Text(stored, RESULT_TAG_MUSICBRAINZ_RELEASE_ID), "rel-2");
        EXPECT_EQ(Text(stored, RESULT_TAG_MUSICBRAINZ_RELEASE_GROUP_ID), "rg-3");
        EXPECT_EQ(Text(stored, RESULT_TAG_ACOUSTID_ID), "aid-4");
        EXPECT_EQ(Text(stored, RESULT_TAG_ACOUSTID_FINGERPRINT), "AQAAfp");
        // The flag is the text "1" in FLAC, Opus and ID3, and a boolean in MP4 and ASF; all must
        // end as the number 1.
        EXPECT_EQ(Number(stored, RESULT_TAG_COMPILATION), "1");
        EXPECT_EQ(Text(stored, RESULT_TAG_GAIN_TAGS), gains);
    }
}

// Sets an Ogg Opus file's header output gain, as a tag writer would, with the page's checksum
// made again so that every reader accepts the page.
void SetOpusOutputGain(const std::string& file, int16_t gain) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed before the same path is opened again for writing at the end.
    in.close();
    // Room for a 27-byte Ogg page header, one entry of the segment table and a 19-byte OpusHead. A
    // failed ASSERT leaves only this helper, with the file unchanged; the test itself goes on and
    // finds the old gain.
    ASSERT_GT(bytes.size(), 28u + 19u);
    // Byte 26 of an Ogg page counts the entries of its segment table, which starts at byte 27; the
    // payload follows the table. With one segment the payload starts at byte 28.
    const size_t segments = bytes[26], body = 27 + segments;
    size_t length = body;
    // Each table entry is the size of one segment, so the sum ends at the first page's last byte.
    // The checksum covers this page alone, and the later pages need no change.
    for (size_t i = 0; i < segments; ++i) length += bytes[27 + i];
    ASSERT_EQ(std::string(bytes.begin() + long(body), bytes.begin() + long(body) + 8), "OpusHead");
    // Low byte first: -1280 is 0xFB00, stored as 00 FB.
    bytes[body + 16] = uint8_t(uint16_t(gain) & 0xFF);
    bytes[body + 17] = uint8_t(uint16_t(gain) >> 8);
    // Ogg computes the checksum with its own four bytes set to zero, so the old one must be
    // cleared before the loop.
    std::fill(bytes.begin() + 22, bytes.begin() + 26, 0);
    // Ogg's CRC-32 starts at zero, takes the highest bit first and has no final inversion. The
    // common zlib CRC-32 differs in all three, so it cannot take this loop's place.
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint32_t(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    // The checksum goes into bytes 22 to 25, lowest byte first.
    for (int i = 0; i < 4; ++i) bytes[22 + size_t(i)] = uint8_t(crc >> (8 * i));
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when the caller scans it.
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// ffprobe's hex dump of the codec's extra data, as bytes.
std::vector<uint8_t> ProbedExtradata(const std::string& file) {
    // Only the first audio stream is selected, so streams[0] is that one; -show_data is what adds
    // the dump of the extra data.
    json probed = json::parse(RunTool({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_streams",
                                   "-show_data", "-of", "json", file}));
    std::istringstream dump(probed["streams"][0]["extradata"].get<std::string>());
    std::vector<uint8_t> bytes;
    for (std::string line; std::getline(dump, line);) {
        // Skips lines too short to hold an offset, such as an empty one, for which substr(10)
        // would throw.
        if (line.size() < 10) continue;
        std::string hex;
        // A line starts with an eight-digit offset, a colon and a space, ten characters in all.
        // Sixteen bytes follow as eight groups of four digits with seven spaces between them, 39
        // characters; the readable text after them is left out. A shorter last line is padded with
        // spaces, which are dropped.
        for (char c : line.substr(10, 39))
            if (c != ' ') hex += c;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// What the stream is, against ffprobe: container, codec, bit rate (the audio stream's, else the
// file's), embedded pictures; and losslessness by codec.
TEST_F(TagsAcquirer, StoresWhatTheStreamIsAsFfprobeSeesIt) {
    const std::string png = Folder() + "/cover.png";
    RunTool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v",
         "1", png});
    // The picture is input 1, after the tone that MakeTone puts first, hence the maps 0:a and 1:v.
    // The attached_pic disposition is the mark by which ReadStreamFacts recognises a cover.
    const std::vector<std::string> withCover = {"-i", png, "-map", "0:a", "-map", "1:v", "-c:v", "png", "-disposition:v",
                                                "attached_pic"};
    // The first list is taken by value, so withCover stays the same for each row. It has to come
    // first, since its "-i" must precede the output options.
    auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The two kinds of m4a share a container but differ in codec, AAC being lossy and ALAC
    // lossless, so the flag cannot be derived from the container. ffmpeg picks the format by the
    // last extension of the name.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool lossless;
        bool cover;
    } cases[] = {
        {"stream.mp3", plus(withCover, {"-c:a", "libmp3lame", "-b:a", "192k"}), false, true},
        {"stream.flac", plus(withCover, {"-c:a", "flac"}), true, true},
        {"stream.m4a", plus(withCover, {"-c:a", "aac"}), false, true},
        {"stream.ogg", {"-c:a", "libvorbis"}, false, false},
        {"stream.opus", {"-c:a", "libopus"}, false, false},
        {"stream.wma", {"-c:a", "wmav2"}, false, false},
        {"stream.wav", {"-c:a", "pcm_s24le"}, true, false},
        {"stream.aiff", {"-c:a", "pcm_s16be"}, true, false},
        {"stream.m4a.alac.m4a", {"-c:a", "alac"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = MakeTone(c.name, c.arguments);
        json probed = Ffprobe(file, "format=format_name,bit_rate:stream=codec_type,codec_name,bit_rate:stream_disposition=attached_pic");
        const StoredResults stored = Scan(file);
        EXPECT_EQ(Text(stored, RESULT_CONTAINER), probed["format"]["format_name"].get<std::string>());
        bool picture = false;
        // A default json is null, which marks that no audio stream has been seen yet; the loop
        // keeps the first one.
        json audio;
        for (const json& s : probed["streams"]) {
            if (s["disposition"]["attached_pic"] == 1) picture = true;
            if (s["codec_type"] == "audio" && audio.is_null()) audio = s;
        }
        ASSERT_FALSE(audio.is_null());
        EXPECT_EQ(Text(stored, RESULT_CODEC), audio["codec_name"].get<std::string>());
        // ffprobe leaves bit_rate out for a stream whose rate it does not know. The file's rate is
        // then expected, the same fallback as in ReadStreamFacts.
        const std::string rate = audio.contains("bit_rate") ? audio["bit_rate"].get<std::string>()
                                                            : probed["format"]["bit_rate"].get<std::string>();
        EXPECT_EQ(Number(stored, RESULT_BIT_RATE), rate);
        EXPECT_EQ(picture, c.cover) << "the fixture itself";
        EXPECT_EQ(Number(stored, RESULT_COVER_ART), c.cover ? "1" : "0");
        EXPECT_EQ(Number(stored, RESULT_LOSSLESS), c.lossless ? "1" : "0");
        // A gain of zero in an Opus header is still stored, as "0", while other codecs store no
        // such result; the two must stay distinct.
        EXPECT_EQ(Text(stored, RESULT_OPUS_OUTPUT_GAIN), std::string(c.name) == "stream.opus" ? "0" : "<none>");
    }

    // The Opus header's output gain, set by hand and read back by ffprobe as well.
    const std::string opus = MakeTone("gain.opus", {"-c:a", "libopus"});
    SetOpusOutputGain(opus, -1280);  // -5 dB in Q7.8
    // ffprobe reads the changed header before the acquirer is judged, which shows that the edit
    // reached the file and the page is still readable.
    const std::vector<uint8_t> head = ProbedExtradata(opus);
    // Bytes 16 and 17 are read next, so a short dump must stop the test here.
    ASSERT_GE(head.size(), 19u);
    const int16_t probedGain = int16_t(uint16_t(head[16]) | uint16_t(head[17]) << 8);
    EXPECT_EQ(probedGain, -1280);
    EXPECT_EQ(Text(Scan(opus), RESULT_OPUS_OUTPUT_GAIN), std::to_string(probedGain));
}

// A file without tags stores the stream's values and no tag; a file TagLib cannot open (Matroska,
// which the decoder plays) still gets the stream's, though ffprobe reads tags in it.
TEST_F(TagsAcquirer, UntaggedAndUnopenableFilesStoreTheStreamOnly) {
    const char* tagResults[] = {RESULT_TAG_TITLE,        RESULT_TAG_ARTIST,       RESULT_TAG_ALBUM,
                                RESULT_TAG_ALBUM_ARTIST, RESULT_TAG_TRACK_NUMBER, RESULT_TAG_DISC_NUMBER,
                                RESULT_TAG_DATE,         RESULT_TAG_GENRE,        RESULT_TAG_COMPILATION,
                                RESULT_TAG_GAIN_TAGS};
    // Dropping the metadata is not enough for a bare file: without bitexact, ffmpeg's muxer would
    // add an encoder tag of its own.
    const std::string bare = MakeTone("bare.flac", {"-c:a", "flac", "-map_metadata", "-1", "-fflags", "+bitexact"});
    std::vector<std::string> tagged = {"-c:a", "flac"};
    tagged.insert(tagged.end(), kMetadata.begin(), kMetadata.end());
    const std::string unknown = MakeTone("tagged.mka", tagged);
    // Shows that the tags are in the Matroska file, so that their absence from the results below
    // comes from reading and not from the fixture.
    ASSERT_EQ(ProbedTags(unknown).at("title"), "Caf\u00e9, \"live\" \u266b") << "the fixture itself";
    // Both files hold FLAC audio and differ in container, so one set of checks serves both.
    // "matroska,webm" is the demuxer's full name, stored as it stands.
    for (const auto& [file, container] : {std::pair{bare, "flac"}, {unknown, "matroska,webm"}}) {
        SCOPED_TRACE(file);
        const StoredResults stored = Scan(file);
        for (const char* name : tagResults) EXPECT_EQ(stored.count(name), 0u) << name;
        EXPECT_EQ(Text(stored, RESULT_CONTAINER), container);
        EXPECT_EQ(Text(stored, RESULT_CODEC), "flac");
        EXPECT_EQ(Number(stored, RESULT_LOSSLESS), "1");
        // Neither WriteTags nor WriteStream writes this result, yet it must be there for a file
        // without readable tags too.
        EXPECT_TRUE(stored.count(RESULT_SCANNED_AT));
    }
}

}  // namespace
}  // namespace acquirerstest
