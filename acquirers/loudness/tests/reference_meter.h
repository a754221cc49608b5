// libebur128, the field's reference, measuring the same PCM.
#pragma once
#include <cstddef>
#include <vector>

namespace loudness_test {

struct Reference {
    double integratedLufs;
    double loudnessRangeLu;
    double samplePeak;
    double truePeak;
};

// channelMap: libebur128's channel kinds in order; empty for its default map.
Reference MeasureWithReference(const std::vector<float>& pcm, unsigned channels, unsigned rate,
                               const std::vector<int>& channelMap = {});

// libebur128's loudness range of several programmes together (ebur128_loudness_range_multiple),
// each measured by a state of its own, in the mode that keeps the short-term blocks one by one.
double LoudnessRangeWithReference(const std::vector<std::vector<float>>& programmes, unsigned channels,
                                  unsigned rate);

}  // namespace loudness_test
