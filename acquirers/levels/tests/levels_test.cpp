// The levels acquirer on signals made by ffmpeg whose levels are known.
#include <InfogleanAcquirers.h>

#include <cmath>
#include <cstring>

#include "acquirer_fixture.h"

namespace acquirerstest {
namespace {

class LevelsAcquirer : public AcquirerFixture {
protected:
    static void SetUpTestSuite() { RegisterModules({LEVELS_ACQUIRER_PATH}); }
    StoredResults Scan(const std::string& name, const std::string& arguments) {
        std::string file = MakeFile(name, arguments);
        EXPECT_TRUE(Run(file, {CLSID_LevelsAcquirer}).completed());
        return Stored(CLSID_LevelsAcquirer, file);
    }
};

struct Overview {
    uint32_t channels = 0, slices = 0;
    std::vector<float> pairs;  // per channel, per slice: minimum, maximum
    float min(uint32_t c, uint32_t s) const { return pairs[(c * slices + s) * 2]; }
    float max(uint32_t c, uint32_t s) const { return pairs[(c * slices + s) * 2 + 1]; }
};

Overview ReadOverview(const StoredValue& value) {
    Overview o;
    EXPECT_EQ(VNVALUETYPE_BINARY, value.type);
    if (value.data.size() < 8) return o;
    std::memcpy(&o.channels, value.data.data(), 4);
    std::memcpy(&o.slices, value.data.data() + 4, 4);
    EXPECT_EQ(value.data.size(), 8 + size_t(o.channels) * o.slices * 8);
    o.pairs.resize((value.data.size() - 8) / 4);
    std::memcpy(o.pairs.data(), value.data.data() + 8, o.pairs.size() * 4);
    return o;
}

// Left: a 1 kHz sine of amplitude 0.5 on a DC offset of 0.25 (peak 0.75, RMS sqrt(0.1875));
// right: a 100 Hz square of amplitude 0.5 without offset.
TEST_F(LevelsAcquirer, MeasuresPeakRmsAndDcOffsetOfKnownSignalsInEachFormat) {
    const char* signal = "-f lavfi -i aevalsrc=0.25+0.5*sin(2*PI*1000*t)|0.5*sgn(sin(2*PI*100*t+0.1)):s=48000:d=1";
    for (const char* codec : {"pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_f32le"}) {
        SCOPED_TRACE(codec);
        StoredResults r = Scan(std::string(codec) + ".wav", std::string(signal) + " -c:a " + codec);
        EXPECT_EQ("-2.50,-6.02", r[RESULT_PEAK_DBFS].text());
        EXPECT_EQ("-7.27,-6.02", r[RESULT_RMS_DBFS].text());
        EXPECT_EQ("-12.04,-inf", r[RESULT_DC_OFFSET_DBFS].text());
        EXPECT_EQ("0,0", r[RESULT_CLIPPED_SAMPLES].text());
        EXPECT_EQ("0.000", r[RESULT_LEADING_SILENCE].text());
        EXPECT_EQ("0.000", r[RESULT_TRAILING_SILENCE].text());
    }
}

// A sine of amplitude 1.5: integer containers hold it clipped at full scale, float ones beyond.
TEST_F(LevelsAcquirer, CountsTheSamplesAtFullScale) {
    const int rate = 48000;
    int64_t clippedInt16 = 0, clippedFloat = 0;
    for (int n = 0; n < rate; ++n) {
        double x = 1.5 * std::sin(2 * M_PI * 50 * (double(n) / rate));
        long v = std::lrint(x * 32768);
        clippedInt16 += v >= 32767 || v <= -32768;
        float f = float(x);
        clippedFloat += f >= 1.0f || f <= -1.0f;
    }
    ASSERT_GT(clippedFloat, 0);
    const char* signal = "-f lavfi -i aevalsrc=1.5*sin(2*PI*50*t):s=48000:d=1";
    const struct {
        const char* codec;
        const char* peak;
        int64_t clipped;
    } cases[] = {{"pcm_s16le", "0.00", clippedInt16}, {"pcm_f32le", "3.52", clippedFloat}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        StoredResults r = Scan(std::string("clipped-") + c.codec + ".wav", std::string(signal) + " -c:a " + c.codec);
        EXPECT_EQ(c.peak, r[RESULT_PEAK_DBFS].text());
        EXPECT_EQ(std::to_string(c.clipped), r[RESULT_CLIPPED_SAMPLES].text());
    }
}

// At 1000 frames a second one frame is one millisecond. Frames 0-536 hold 0.0009 (below -60
// dBFS), frame 537 holds 0.0011 (above), then 0.3 until frame 1410, then 0.0009 to frame 1999.
TEST_F(LevelsAcquirer, FindsTheSilenceAtBothEndsToTheFrame) {
    StoredResults r = Scan("padded.wav",
                           "-f lavfi -i aevalsrc=if(eq(n\\,537)\\,0.0011\\,if(gte(n\\,538)*lt(n\\,1411)\\,0.3\\,0.0009))"
                           ":s=1000:d=2 -c:a pcm_s16le");
    EXPECT_EQ("0.537", r[RESULT_LEADING_SILENCE].text());
    EXPECT_EQ("0.589", r[RESULT_TRAILING_SILENCE].text());

    // 2000 frames, 1000 slices of two frames each.
    Overview o = ReadOverview(r[RESULT_WAVEFORM]);
    ASSERT_EQ(1u, o.channels);
    ASSERT_EQ(1000u, o.slices);
    EXPECT_FLOAT_EQ(29.0f / 32768, o.max(0, 0));
    EXPECT_FLOAT_EQ(29.0f / 32768, o.min(0, 267));
    EXPECT_FLOAT_EQ(29.0f / 32768, o.min(0, 268));  // frames 536 and 537
    EXPECT_FLOAT_EQ(36.0f / 32768, o.max(0, 268));
    EXPECT_FLOAT_EQ(std::lrint(0.3 * 32768) / 32768.0f, o.min(0, 269));
    EXPECT_FLOAT_EQ(std::lrint(0.3 * 32768) / 32768.0f, o.max(0, 704));  // frames 1408, 1409
    EXPECT_FLOAT_EQ(29.0f / 32768, o.min(0, 705));                        // 1410 loud, 1411 not
    EXPECT_FLOAT_EQ(std::lrint(0.3 * 32768) / 32768.0f, o.max(0, 705));
}

TEST_F(LevelsAcquirer, SilenceIsMinusInfinityAndSilentThroughout) {
    StoredResults r = Scan("silence.wav", "-f lavfi -i anullsrc=r=8000:cl=stereo -t 1.5 -c:a pcm_s16le");
    EXPECT_EQ("-inf,-inf", r[RESULT_PEAK_DBFS].text());
    EXPECT_EQ("-inf,-inf", r[RESULT_RMS_DBFS].text());
    EXPECT_EQ("-inf,-inf", r[RESULT_DC_OFFSET_DBFS].text());
    EXPECT_EQ("0,0", r[RESULT_CLIPPED_SAMPLES].text());
    EXPECT_EQ("1.500", r[RESULT_LEADING_SILENCE].text());
    EXPECT_EQ("1.500", r[RESULT_TRAILING_SILENCE].text());
    Overview o = ReadOverview(r[RESULT_WAVEFORM]);
    ASSERT_EQ(2u, o.channels);
    ASSERT_EQ(1000u, o.slices);
    for (float v : o.pairs) ASSERT_EQ(0.0f, v);
}

// A stream far longer than the overview's bins: they merge, and the slices still split at the
// step from silence to 0.5 in the middle.
TEST_F(LevelsAcquirer, TheOverviewOfALongStreamHasEqualSlices) {
    StoredResults r = Scan("step.wav", "-f lavfi -i aevalsrc=if(lt(n\\,96000)\\,0\\,0.5):s=48000:d=4 -c:a pcm_s16le");
    Overview o = ReadOverview(r[RESULT_WAVEFORM]);
    ASSERT_EQ(1u, o.channels);
    ASSERT_EQ(1000u, o.slices);
    for (uint32_t s = 0; s < 1000; ++s) {
        SCOPED_TRACE(s);
        float expected = s < 500 ? 0.0f : 0.5f;
        ASSERT_EQ(expected, o.min(0, s));
        ASSERT_EQ(expected, o.max(0, s));
    }
}

}  // namespace
}  // namespace acquirerstest
