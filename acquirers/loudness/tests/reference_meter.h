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

}  // namespace loudness_test
