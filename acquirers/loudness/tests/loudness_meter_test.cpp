// The meter against libebur128 on the same PCM, and against the EBU's test cases.
#include "loudness_meter.h"
#include "pcm_fixtures.h"
#include "reference_meter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using infoglean::loudness::ChannelWeights;
using infoglean::loudness::LoudnessMeter;
using infoglean::loudness::LoudnessResult;
using infoglean::loudness::SampleFormat;
using loudness_test::MakePcm;
using loudness_test::MeasureWithReference;
using loudness_test::SteppedSine;

double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Feeds the meter in blocks of `block` frames, in the format given; returns also the float PCM the
// format really carries, for the reference to measure.
LoudnessResult Measure(std::vector<float>& pcm, unsigned channels, unsigned rate, SampleFormat format,
                       std::size_t block = 4096, std::vector<double> weights = {})
{
    LoudnessMeter meter(rate, weights.empty() ? ChannelWeights(channels, 0) : weights);
    const std::size_t frames = pcm.size() / channels;
    const auto feed = [&](const auto& samples) {
        for (std::size_t done = 0; done < frames; done += block)
            meter.Add(samples.data() + done * channels, std::min(block, frames - done), format);
    };
    if (format == SampleFormat::Int16) {
        const auto samples = loudness_test::ToInt16(pcm);
        feed(samples);
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = samples[i] / 32768.0f;
    } else if (format == SampleFormat::Int32) {
        const auto samples = loudness_test::ToInt24In32(pcm);
        feed(samples);
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<float>(samples[i] / 2147483648.0);
    } else {
        feed(pcm);
    }
    EXPECT_EQ(meter.Result().frames, frames);
    return meter.Result();
}

void ExpectEqualToReference(const LoudnessResult& ours, const loudness_test::Reference& ref)
{
    EXPECT_NEAR(ours.integratedLufs, ref.integratedLufs, 0.01);
    EXPECT_NEAR(ours.loudnessRangeLu, ref.loudnessRangeLu, 0.01);
    EXPECT_NEAR(Db(ours.truePeak), Db(ref.truePeak), 0.05);
    EXPECT_NEAR(ours.samplePeak, ref.samplePeak, 1e-6);
}

struct SignalCase {
    const char* name;
    std::string source;
    unsigned rate;
    unsigned channels;
    SampleFormat format;
    std::size_t block;
};

// Music-like signals: partials with a slow tremolo, bursts in a high band and noise; tone bursts
// whose level steps over 24 dB; pink noise.
std::string Music(unsigned rate, const char* layout = "stereo", double seconds = 40)
{
    const std::string left = "0.25*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.13*t))+0.12*sin(2*PI*3150*t)*gt(mod(t,3),1.5)"
                             "+0.08*(random(0)-0.5)*(1+sin(2*PI*0.05*t))";
    const std::string right = "0.2*sin(2*PI*330*t+1)*(0.7+0.3*sin(2*PI*0.21*t))+0.1*sin(2*PI*5000*t)*gt(mod(t,5),3)"
                              "+0.1*(random(1)-0.5)";
    const std::string exprs = std::string(layout) == "mono" ? left : left + "|" + right;
    return "aevalsrc=exprs='" + exprs + "':s=" + std::to_string(rate) + ":d=" + std::to_string(seconds) + ":c=" + layout;
}

std::string Bursts(unsigned rate)
{
    return "aevalsrc=exprs='pow(10,-mod(floor(t/2),7)*4/20)*0.5*sin(2*PI*(400+150*mod(floor(t/2),5))*t)':s=" +
           std::to_string(rate) + ":d=60:c=stereo";
}

std::string PinkNoise(unsigned rate)
{
    return "anoisesrc=d=30:c=pink:r=" + std::to_string(rate) + ":a=0.3:seed=7,pan=stereo|c0=c0|c1=0.5*c0";
}

class MatchesReference : public testing::TestWithParam<SignalCase> {};

TEST_P(MatchesReference, IntegratedRangeAndPeaks)
{
    const SignalCase& c = GetParam();
    std::vector<float> pcm = MakePcm(c.source);
    const LoudnessResult ours = Measure(pcm, c.channels, c.rate, c.format, c.block);
    const auto ref = MeasureWithReference(pcm, c.channels, c.rate);
    ExpectEqualToReference(ours, ref);
    EXPECT_TRUE(std::isfinite(ours.integratedLufs));
    EXPECT_GT(ours.loudnessRangeLu, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, MatchesReference,
    testing::Values(SignalCase{"music_44k_float", Music(44100), 44100, 2, SampleFormat::Float32, 4096},
                    SignalCase{"music_48k_int16", Music(48000), 48000, 2, SampleFormat::Int16, 1152},
                    SignalCase{"music_96k_int24", Music(96000), 96000, 2, SampleFormat::Int32, 4096},
                    SignalCase{"music_192k_float", Music(192000, "stereo", 20), 192000, 2, SampleFormat::Float32, 9000},
                    SignalCase{"music_8k_float_odd_blocks", Music(8000), 8000, 2, SampleFormat::Float32, 7},
                    SignalCase{"music_22k_mono", Music(22050, "mono"), 22050, 1, SampleFormat::Int16, 4096},
                    SignalCase{"music_32k_three_channels", Music(32000, "3.0"), 32000, 3, SampleFormat::Float32, 333},
                    SignalCase{"bursts_44k_int16", Bursts(44100), 44100, 2, SampleFormat::Int16, 4096},
                    SignalCase{"pink_noise_48k_float", PinkNoise(48000), 48000, 2, SampleFormat::Float32, 4096}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoudnessMeter, SurroundChannelsWeighAsTheReferenceWeighsThem)
{
    // 5.1: the LFE does not count, the surrounds weigh 1.41.
    const std::string source = "aevalsrc=exprs='0.2*sin(2*PI*500*t)|0.1*sin(2*PI*700*t)|0.15*sin(2*PI*900*t)|"
                               "0.9*sin(2*PI*50*t)|0.2*sin(2*PI*1500*t)*gt(mod(t,2),1)|0.05*(random(0)-0.5)':"
                               "s=48000:d=20:c=5.1";
    std::vector<float> pcm = MakePcm(source);
    const auto weights = ChannelWeights(6, 0x3F);
    EXPECT_EQ(weights, (std::vector<double>{1.0, 1.0, 1.0, 0.0, 1.41, 1.41}));
    const LoudnessResult ours = Measure(pcm, 6, 48000, SampleFormat::Float32, 4096, weights);
    const auto ref = MeasureWithReference(pcm, 6, 48000,
                                          {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED,
                                           EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND});
    EXPECT_NEAR(ours.integratedLufs, ref.integratedLufs, 0.01);
    EXPECT_NEAR(ours.loudnessRangeLu, ref.loudnessRangeLu, 0.01);
}

TEST(LoudnessMeter, ChannelWeightsFollowTheChannelMask)
{
    // 7.1 with side channels: the sides are the surrounds, the back pair weighs as the front.
    EXPECT_EQ(ChannelWeights(8, 0x63F), (std::vector<double>{1, 1, 1, 0, 1, 1, 1.41, 1.41}));
    EXPECT_EQ(ChannelWeights(1, 0), (std::vector<double>{1.0}));
    EXPECT_EQ(ChannelWeights(2, 0), (std::vector<double>{1.0, 1.0}));
    // A mask naming fewer channels than the stream has: the rest weigh 1.
    EXPECT_EQ(ChannelWeights(3, 0x3), (std::vector<double>{1.0, 1.0, 1.0}));
}

struct EbuCase {
    const char* name;
    std::string source;
    unsigned channels;
    double lufs;  // expected integrated loudness, +-0.1 LU (of the gated mean where not given)
    double lu;    // expected loudness range, +-1 LU; negative: not a range case
};

class EbuTestCases : public testing::TestWithParam<EbuCase> {};

TEST_P(EbuTestCases, IntegratedAndRange)
{
    const EbuCase& c = GetParam();
    std::vector<float> pcm = MakePcm(c.source);
    const LoudnessResult ours = Measure(pcm, c.channels, 48000, SampleFormat::Float32);
    EXPECT_NEAR(ours.integratedLufs, c.lufs, 0.1);
    if (c.lu >= 0) {
        EXPECT_NEAR(ours.loudnessRangeLu, c.lu, 1.0);
    }
    ExpectEqualToReference(ours, MeasureWithReference(pcm, c.channels, 48000));
}

INSTANTIATE_TEST_SUITE_P(
    Ebu, EbuTestCases,
    testing::Values(EbuCase{"sine_minus23", SteppedSine(1000, {{20, -23}}, 48000), 2, -23.0, -1},
                    EbuCase{"sine_minus20", SteppedSine(1000, {{20, -20}}, 48000), 2, -20.0, -1},
                    EbuCase{"sine_minus33", SteppedSine(1000, {{20, -33}}, 48000), 2, -33.0, -1},
                    // The relative gate leaves out the quiet parts, the absolute gate the silent ones.
                    EbuCase{"relative_gate", SteppedSine(1000, {{10, -36}, {60, -23}, {10, -36}}, 48000), 2, -23.0, -1},
                    EbuCase{"absolute_gate",
                            SteppedSine(1000, {{10, -72}, {10, -36}, {60, -23}, {10, -36}, {10, -72}}, 48000), 2,
                            -23.0, -1},
                    EbuCase{"steps_around_minus23", SteppedSine(1000, {{20, -26}, {20.1, -20}, {20, -26}}, 48000), 2,
                            -23.0, -1},
                    // A mono programme is one channel of weight 1: 3 LU below the same sine on two.
                    EbuCase{"mono_sine_minus23", SteppedSine(1000, {{20, -23}}, 48000, "mono"), 1, -26.0, -1},
                    EbuCase{"range_10", SteppedSine(1000, {{20, -20}, {20, -30}}, 48000), 2, -22.6, 10},
                    EbuCase{"range_5", SteppedSine(1000, {{20, -20}, {20, -15}}, 48000), 2, -16.8, 5},
                    EbuCase{"range_20", SteppedSine(1000, {{20, -40}, {20, -20}}, 48000), 2, -20.0, 20},
                    EbuCase{"range_15",
                            SteppedSine(1000, {{20, -50}, {20, -35}, {20, -20}, {20, -35}, {20, -50}}, 48000), 2,
                            -24.5, 15}),
    [](const auto& info) { return std::string(info.param.name); });

struct TruePeakCase {
    const char* name;
    double hz;
    double phase;
    double dbfs;
};

class TruePeakCases : public testing::TestWithParam<TruePeakCase> {};

// Sines whose samples miss their crests: the sample peak is low, the true peak is the sine's.
TEST_P(TruePeakCases, FindsTheCrestBetweenSamples)
{
    const TruePeakCase& c = GetParam();
    // Faded in and out, so that no edge of the tone overshoots in the interpolation.
    std::vector<float> pcm = MakePcm(SteppedSine(c.hz, {{5, c.dbfs}}, 48000, "stereo", c.phase) +
                                     ",afade=t=in:d=0.5,afade=t=out:st=4.5:d=0.5");
    const LoudnessResult ours = Measure(pcm, 2, 48000, SampleFormat::Float32);
    EXPECT_GE(Db(ours.truePeak), c.dbfs - 0.4);
    EXPECT_LE(Db(ours.truePeak), c.dbfs + 0.2);
    EXPECT_LT(Db(ours.samplePeak), c.dbfs - 0.5);
    ExpectEqualToReference(ours, MeasureWithReference(pcm, 2, 48000));
}

INSTANTIATE_TEST_SUITE_P(Ebu, TruePeakCases,
                         testing::Values(TruePeakCase{"quarter_rate_45deg", 12000, M_PI / 4, -6.0},
                                         TruePeakCase{"sixth_rate_60deg", 8000, M_PI / 3, -6.0},
                                         TruePeakCase{"eighth_rate_67deg", 6000, 3 * M_PI / 8, -6.0},
                                         TruePeakCase{"quarter_rate_over_full_scale", 12000, M_PI / 4, 3.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoudnessMeter, SilenceAndNearSilenceHaveNoLoudness)
{
    for (const char* source : {"anullsrc=r=48000:cl=stereo,atrim=duration=5",
                               "aevalsrc=exprs='0.0001*sin(2*PI*1000*t)':s=48000:d=5:c=stereo"}) {
        SCOPED_TRACE(source);
        std::vector<float> pcm = MakePcm(source);
        const LoudnessResult ours = Measure(pcm, 2, 48000, SampleFormat::Float32);
        EXPECT_EQ(ours.integratedLufs, -INFINITY);
        EXPECT_EQ(ours.loudnessRangeLu, 0.0);
        EXPECT_EQ(MeasureWithReference(pcm, 2, 48000).integratedLufs, -INFINITY);
    }
    LoudnessMeter meter(44100, ChannelWeights(2, 0));
    EXPECT_EQ(meter.Result().integratedLufs, -INFINITY);
    EXPECT_EQ(meter.Result().frames, 0u);
    EXPECT_EQ(meter.Result().truePeak, 0.0);
}

TEST(LoudnessMeter, ShorterThanOneBlockHasNoLoudnessButPeaks)
{
    std::vector<float> pcm = MakePcm(SteppedSine(1000, {{0.3, -6}}, 48000));
    const LoudnessResult ours = Measure(pcm, 2, 48000, SampleFormat::Float32);
    EXPECT_EQ(ours.integratedLufs, -INFINITY);
    EXPECT_NEAR(Db(ours.samplePeak), -6.0, 0.01);
}

TEST(LoudnessMeter, SignalsAfterLongSilenceMeasureAsAlone)
{
    // The filter's decay into silence is flushed; what follows must be measured unchanged.
    std::vector<float> pcm = MakePcm(SteppedSine(1000, {{5, -20}, {30, -200}, {20, -23}}, 8000));
    const LoudnessResult ours = Measure(pcm, 2, 8000, SampleFormat::Float32);
    ExpectEqualToReference(ours, MeasureWithReference(pcm, 2, 8000));
}

}  // namespace
