// The fingerprint core against Chromaprint itself: where the stream already is in the
// fingerprinter's own format (11025 Hz mono, 16-bit) the resampler must change nothing, deeper
// and float samples must come down to 16 bits as the field's decoders bring them, and the
// fingerprint covers exactly the first two minutes whatever the slicing of the stream.
#include <gtest/gtest.h>

#include <chromaprint.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fingerprint_calculator.h"

namespace {

using fingerprint::FingerprintCalculator;
using fingerprint::PcmLayout;

constexpr int kRate = 11025;

// Music-like enough for the fingerprinter: a tone that changes pitch every half second over
// a little noise, the same on every run.
std::vector<int16_t> Melody(int rate, int channels, double seconds) {
    const size_t frames = size_t(seconds * rate);
    std::vector<int16_t> samples(frames * size_t(channels));
    uint32_t noise = 12345;
    double phase = 0;
    for (size_t i = 0; i < frames; ++i) {
        const int note = int((i * 2 / size_t(rate)) * 7 % 24);
        phase += 2 * M_PI * 220.0 * std::pow(2.0, note / 12.0) / rate;
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double value = 9000 * std::sin(phase + c) + double(int(noise >> 20) - 2048);
            samples[i * size_t(channels) + size_t(c)] = int16_t(value);
        }
    }
    return samples;
}

std::string ChromaprintDirect(const std::vector<int16_t>& samples, int rate, int channels) {
    ChromaprintContext* context = chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT);
    chromaprint_start(context, rate, channels);
    chromaprint_feed(context, samples.data(), int(samples.size()));
    chromaprint_finish(context);
    char* text = nullptr;
    chromaprint_get_fingerprint(context, &text);
    std::string result = text ? text : "";
    chromaprint_dealloc(text);
    chromaprint_free(context);
    return result;
}

template <typename Sample>
std::string Calculate(const std::vector<Sample>& samples, PcmLayout layout, size_t slice_frames = 0) {
    FingerprintCalculator calculator;
    EXPECT_TRUE(calculator.Start(layout));
    const size_t frames = samples.size() / size_t(layout.channels);
    if (slice_frames == 0) slice_frames = frames;
    for (size_t at = 0; at < frames; at += slice_frames)
        calculator.Feed(samples.data() + at * size_t(layout.channels), std::min(slice_frames, frames - at));
    return calculator.Finish();
}

TEST(FingerprintCalculator, EqualsChromaprintOnItsOwnFormatAtEveryDepth) {
    const std::vector<int16_t> melody = Melody(kRate, 1, 30);
    const std::string expected = ChromaprintDirect(melody, kRate, 1);
    ASSERT_GT(expected.size(), 100u);

    // Deeper integers carry junk below the top 16 bits, which is cut off; floats sit a little off
    // the 16-bit grid, which is rounded away.
    std::vector<int32_t> deep(melody.size());
    std::vector<float> floats(melody.size());
    for (size_t i = 0; i < melody.size(); ++i) {
        deep[i] = int32_t(uint32_t(int32_t(melody[i])) << 16 | (uint32_t(i) * 2654435761u) >> 16);
        floats[i] = (float(melody[i]) + ((i % 2) ? 0.3f : -0.3f)) / 32768.0f;
    }
    EXPECT_EQ(Calculate(melody, {AV_SAMPLE_FMT_S16, kRate, 1, 0}), expected);
    EXPECT_EQ(Calculate(deep, {AV_SAMPLE_FMT_S32, kRate, 1, 0}), expected);
    EXPECT_EQ(Calculate(floats, {AV_SAMPLE_FMT_FLT, kRate, 1, 0}), expected);
}

TEST(FingerprintCalculator, CoversExactlyTheFirstTwoMinutes) {
    const std::vector<int16_t> melody = Melody(kRate, 1, 130);
    const std::vector<int16_t> first(melody.begin(), melody.begin() + 120 * kRate);
    const std::string expected = ChromaprintDirect(first, kRate, 1);
    ASSERT_NE(expected, ChromaprintDirect(melody, kRate, 1));
    EXPECT_EQ(Calculate(melody, {AV_SAMPLE_FMT_S16, kRate, 1, 0}), expected);
}

TEST(FingerprintCalculator, SlicingOfTheStreamDoesNotMatter) {
    const std::vector<int16_t> melody = Melody(44100, 2, 20);
    const PcmLayout stereo{AV_SAMPLE_FMT_S16, 44100, 2, 0x3};
    const std::string whole = Calculate(melody, stereo);
    ASSERT_GT(whole.size(), 100u);
    for (size_t slice : {1u, 7u, 1152u, 8193u}) EXPECT_EQ(Calculate(melody, stereo, slice), whole) << slice;
}

TEST(FingerprintCalculator, EveryStartBeginsAFreshStream) {
    const std::vector<int16_t> a = Melody(kRate, 1, 20);
    const std::vector<int16_t> b = Melody(22050, 1, 20);
    FingerprintCalculator calculator;
    ASSERT_TRUE(calculator.Start({AV_SAMPLE_FMT_S16, kRate, 1, 0}));
    calculator.Feed(a.data(), a.size() / 2);  // abandoned half way
    ASSERT_TRUE(calculator.Start({AV_SAMPLE_FMT_S16, 22050, 1, 0}));
    calculator.Feed(b.data(), b.size());
    EXPECT_EQ(calculator.Finish(), Calculate(b, {AV_SAMPLE_FMT_S16, 22050, 1, 0}));
}

TEST(FingerprintCalculator, NoFingerprintOfTooLittleOrRefusedAudio) {
    EXPECT_EQ(Calculate(Melody(kRate, 1, 1), {AV_SAMPLE_FMT_S16, kRate, 1, 0}), "");
    EXPECT_EQ(Calculate(std::vector<int16_t>{}, {AV_SAMPLE_FMT_S16, kRate, 1, 0}), "");

    const std::vector<int16_t> melody = Melody(kRate, 1, 20);
    const PcmLayout refused[] = {
        {AV_SAMPLE_FMT_S16P, kRate, 1, 0}, {AV_SAMPLE_FMT_U8, kRate, 1, 0}, {AV_SAMPLE_FMT_DBL, kRate, 1, 0},
        {AV_SAMPLE_FMT_S16, 0, 1, 0},      {AV_SAMPLE_FMT_S16, kRate, 0, 0},
    };
    for (const PcmLayout& layout : refused) {
        FingerprintCalculator calculator;
        EXPECT_FALSE(calculator.Start(layout));
        calculator.Feed(melody.data(), melody.size());
        EXPECT_EQ(calculator.Finish(), "");
    }
}

}  // namespace
