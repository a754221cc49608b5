// The fingerprint acquirer end to end: modules registered by regsvr32, files made by ffmpeg run
// through the real manager, and what it stored held against the fingerprint tool (fpcalc) on the
// same files and against Chromaprint fed the same samples.
#include <InfogleanAcquirers.h>

#include <chromaprint.h>

#include <fstream>
#include <iterator>

#include "acquirer_fixture.h"
#include "run_process.h"

namespace acquirerstest {
namespace {

// A melody of changing notes with an overtone over pink noise: enough for a fingerprint, and the
// same on every run; `mix` follows the merge in the filter graph.
std::string Music(double seconds, int rate, const std::string& mix = "") {
    const std::string note = "220*pow(2\\,mod(floor(t*4)*5\\,24)/12)";
    return "-f lavfi -i aevalsrc=0.3*sin(2*PI*t*" + note + ")+0.1*sin(4*PI*t*" + note + "):s=" +
           std::to_string(rate) + ":d=" + std::to_string(seconds) +
           " -f lavfi -i anoisesrc=color=pink:amplitude=0.1:seed=7:sample_rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds) + " -filter_complex [0][1]amerge=inputs=2" + mix;
}

struct ToolPrint {
    std::string duration;  // empty when the tool printed none
    std::string fingerprint;
};

ToolPrint Fpcalc(const std::string& file) {
    testsupport::ProcessResult r = testsupport::run_process({"/usr/bin/fpcalc", file});
    ToolPrint print;
    size_t at = 0;
    while (at < r.output.size()) {
        size_t end = r.output.find('\n', at);
        if (end == std::string::npos) end = r.output.size();
        const std::string line = r.output.substr(at, end - at);
        if (line.starts_with("DURATION=")) print.duration = line.substr(9);
        if (line.starts_with("FINGERPRINT=")) print.fingerprint = line.substr(12);
        at = end + 1;
    }
    return print;
}

class FingerprintAcquirer : public AcquirerFixture {
protected:
    static void SetUpTestSuite() { RegisterModules({FINGERPRINT_ACQUIRER_PATH}); }
    StoredResults Scan(const std::string& file) {
        EXPECT_TRUE(Run(file, {CLSID_FingerprintAcquirer}).completed());
        return Stored(CLSID_FingerprintAcquirer, file);
    }
};

TEST_F(FingerprintAcquirer, EqualsTheFingerprintToolsOutput) {
    const struct {
        const char* name;
        double seconds;
        int rate;
        const char* mix;
        const char* encoding;
    } cases[] = {
        {"s16.wav", 30, 44100, "", "-ac 2 -c:a pcm_s16le"},
        {"s16.flac", 30, 44100, "", "-ac 2 -c:a flac"},
        {"s24.flac", 30, 48000, "", "-ac 2 -c:a flac -sample_fmt s32"},
        {"mono.flac", 25, 22050, "", "-ac 1 -c:a flac"},
        // 5.1: the tool's downmix weighs the channels by their positions.
        {"surround.flac", 25, 48000, ",pan=5.1|FL=c0|FR=c1|FC=c0|LFE=c1|BL=0.5*c0|BR=0.2*c1", "-c:a flac"},
        {"quad.wav", 25, 44100, ",pan=quad|FL=c1|FR=c1|BL=c0|BR=c0", "-c:a pcm_s16le"},
        // Longer than the two minutes fingerprinted; the duration is the container's estimate.
        {"long.mp3", 130, 44100, "", "-ac 2 -c:a libmp3lame"},
        {"tones.ogg", 30, 44100, "", "-ac 2 -c:a libvorbis"},
        // The container's length, not the stream's: they fall on either side of a whole second.
        {"music.wma", 25, 44100, "", "-ac 2 -c:a wmav2"},    // 25.030 s, 24.985 s decoded
        {"music.m4a", 29.99, 44100, "", "-ac 2 -c:a aac"},  // 29.990 s, 30.000 s decoded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = MakeFile(c.name, Music(c.seconds, c.rate, c.mix) + " " + c.encoding);
        const ToolPrint expected = Fpcalc(file);
        ASSERT_FALSE(expected.fingerprint.empty());
        StoredResults r = Scan(file);
        EXPECT_EQ(VNVALUETYPE_STRING, r[RESULT_FINGERPRINT].type);
        EXPECT_EQ(expected.fingerprint, r[RESULT_FINGERPRINT].text());
        EXPECT_EQ(VNVALUETYPE_DWORD, r[RESULT_FINGERPRINT_DURATION].type);
        EXPECT_EQ(expected.duration, std::to_string(r[RESULT_FINGERPRINT_DURATION].number()));
    }
}

TEST_F(FingerprintAcquirer, EqualsChromaprintFedTheFirstTwoMinutesOfTheSameSamples) {
    // The fingerprinter's own format, so that the stream reaches Chromaprint unchanged.
    const std::string source = Music(130, 11025) + " -ac 1";
    const std::string file = MakeFile("own-format.wav", source + " -c:a pcm_s16le");
    const std::string raw = MakeFile("own-format.raw", source + " -f s16le");
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(size_t(130 * 11025 * 2), bytes.size());

    ChromaprintContext* context = chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT);
    chromaprint_start(context, 11025, 1);
    chromaprint_feed(context, reinterpret_cast<const int16_t*>(bytes.data()), 120 * 11025);
    chromaprint_finish(context);
    char* expected = nullptr;
    chromaprint_get_fingerprint(context, &expected);
    const std::string direct = expected ? expected : "";
    chromaprint_dealloc(expected);
    chromaprint_free(context);

    StoredResults r = Scan(file);
    EXPECT_EQ(direct, r[RESULT_FINGERPRINT].text());
    EXPECT_EQ(130u, r[RESULT_FINGERPRINT_DURATION].number());
}

TEST_F(FingerprintAcquirer, TooShortAStreamStoresItsDurationAndNoFingerprint) {
    const std::string file = MakeFile("short.wav", Music(2.5, 44100) + " -ac 2 -c:a pcm_s16le");
    EXPECT_TRUE(Fpcalc(file).fingerprint.empty());  // the tool makes none either
    StoredResults r = Scan(file);
    EXPECT_EQ(0u, r.count(RESULT_FINGERPRINT));
    EXPECT_EQ(2u, r[RESULT_FINGERPRINT_DURATION].number());
    EXPECT_EQ(1u, r.count(RESULT_SCANNED_AT));
}

}  // namespace
}  // namespace acquirerstest
