#include "reference_meter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace loudness_test {

Reference MeasureWithReference(const std::vector<float>& pcm, unsigned channels, unsigned rate,
                               const std::vector<int>& channelMap)
{
    Reference r{};
    ebur128_state* st = ebur128_init(channels, rate,
                                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK |
                                         EBUR128_MODE_TRUE_PEAK);
    EXPECT_NE(st, nullptr);
    if (st == nullptr)
        return r;
    for (unsigned c = 0; c < channelMap.size(); ++c)
        EXPECT_EQ(ebur128_set_channel(st, c, channelMap[c]), EBUR128_SUCCESS);
    EXPECT_EQ(ebur128_add_frames_float(st, pcm.data(), pcm.size() / channels), EBUR128_SUCCESS);
    EXPECT_EQ(ebur128_loudness_global(st, &r.integratedLufs), EBUR128_SUCCESS);
    EXPECT_EQ(ebur128_loudness_range(st, &r.loudnessRangeLu), EBUR128_SUCCESS);
    for (unsigned c = 0; c < channels; ++c) {
        double sample = 0, truePeak = 0;
        ebur128_sample_peak(st, c, &sample);
        ebur128_true_peak(st, c, &truePeak);
        r.samplePeak = std::max(r.samplePeak, sample);
        r.truePeak = std::max(r.truePeak, truePeak);
    }
    ebur128_destroy(&st);
    return r;
}

double LoudnessRangeWithReference(const std::vector<std::vector<float>>& programmes, unsigned channels,
                                  unsigned rate)
{
    std::vector<ebur128_state*> states;
    for (const std::vector<float>& pcm : programmes) {
        ebur128_state* st = ebur128_init(channels, rate, EBUR128_MODE_LRA);
        EXPECT_NE(st, nullptr);
        if (st == nullptr)
            break;
        EXPECT_EQ(ebur128_add_frames_float(st, pcm.data(), pcm.size() / channels), EBUR128_SUCCESS);
        states.push_back(st);
    }
    double range = -1.0;
    if (states.size() == programmes.size()) {
        EXPECT_EQ(ebur128_loudness_range_multiple(states.data(), states.size(), &range), EBUR128_SUCCESS);
    }
    for (ebur128_state*& st : states)
        ebur128_destroy(&st);
    return range;
}

}  // namespace loudness_test
