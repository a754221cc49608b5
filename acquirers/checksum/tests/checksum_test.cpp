// The checksum acquirer against the ffmpeg program on files it made, and FLAC's own MD5 check.
#include <InfogleanAcquirers.h>

#include <filesystem>
#include <fstream>

#include "acquirer_fixture.h"

namespace acquirerstest {
namespace {

class ChecksumAcquirer : public AcquirerFixture {
protected:
    static void SetUpTestSuite() { RegisterModules({CHECKSUM_ACQUIRER_PATH}); }
    StoredResults Scan(const std::string& file) {
        EXPECT_TRUE(Run(file, {CLSID_ChecksumAcquirer}).completed());
        return Stored(CLSID_ChecksumAcquirer, file);
    }
};

// Two tones, one per channel, made in double precision so that deep formats carry bits below
// the 16th; the left one goes beyond full scale, so that clipping shows too.
constexpr char kTones[] = "-f lavfi -i aevalsrc=1.9*sin(2*PI*440*t)|0.7*sin(2*PI*661*t):s=44100:d=3";

TEST_F(ChecksumAcquirer, EqualsFfmpegsMd5OfTheAudioAsSixteenBitPcm) {
    const struct {
        const char* name;
        const char* codec;
    } cases[] = {
        {"s16.wav", "-c:a pcm_s16le"},
        {"s24.wav", "-c:a pcm_s24le"},
        {"s32.wav", "-c:a pcm_s32le"},
        {"f32.wav", "-c:a pcm_f32le"},
        {"u8.wav", "-c:a pcm_u8"},
        {"s16.flac", "-c:a flac"},
        {"s24.flac", "-c:a flac -sample_fmt s32"},
        {"tones.mp3", "-c:a libmp3lame"},
        {"tones.ogg", "-c:a libvorbis"},
        {"tones.m4a", "-c:a aac"},
        {"tones.opus", "-c:a libopus"},
        {"tones.wma", "-c:a wmav2"},
        {"tones.aiff", "-c:a pcm_s24be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = MakeFile(c.name, std::string(kTones) + " " + c.codec);
        StoredResults r = Scan(file);
        EXPECT_EQ(VNVALUETYPE_STRING, r[RESULT_PCM_MD5].type);
        EXPECT_EQ(FfmpegMd5(file), r[RESULT_PCM_MD5].text());
        EXPECT_EQ(std::string(c.name).ends_with(".flac"), r.count(RESULT_FLAC_MD5_CHECK) == 1);
    }
}

TEST_F(ChecksumAcquirer, ChecksFlacAudioAtItsOwnDepthAgainstStreamInfo) {
    // STREAMINFO's MD5 sits after "fLaC", the block header and 18 bytes of the block.
    constexpr std::streamoff kMd5At = 4 + 4 + 18;
    const struct {
        const char* name;
        const char* codec;
        int alter;  // 0: as made; 1: one MD5 byte flipped; 2: MD5 zeroed ("not stored")
        const char* expected;
    } cases[] = {
        {"good16.flac", "-c:a flac", 0, "match"},
        {"good24.flac", "-c:a flac -sample_fmt s32", 0, "match"},
        {"good12.flac", "-c:a flac -sample_fmt s16 -bits_per_raw_sample 12", 0, "match"},
        {"bad16.flac", "-c:a flac", 1, "mismatch"},
        {"bad24.flac", "-c:a flac -sample_fmt s32", 1, "mismatch"},
        {"none.flac", "-c:a flac", 2, "not stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = MakeFile(c.name, std::string(kTones) + " " + c.codec);
        if (c.alter) {
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            char md5[16];
            f.seekg(kMd5At);
            f.read(md5, 16);
            if (c.alter == 1) md5[7] = char(md5[7] ^ 0x01);
            if (c.alter == 2) std::fill(md5, md5 + 16, '\0');
            f.seekp(kMd5At);
            f.write(md5, 16);
        }
        StoredResults r = Scan(file);
        EXPECT_EQ(c.expected, r[RESULT_FLAC_MD5_CHECK].text());
        // The 16-bit checksum does not depend on what STREAMINFO claims.
        EXPECT_EQ(FfmpegMd5(file), r[RESULT_PCM_MD5].text());
    }
}

}  // namespace
}  // namespace acquirerstest
