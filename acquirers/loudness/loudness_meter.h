// Loudness measurement of one programme (ITU-R BS.1770-4, EBU R128 and Tech 3342): integrated
// loudness, loudness range, sample and true peak, and the gating histogram that lets tracks be
// gated together later. Fed interleaved PCM in the stream's own format, block by block.
#ifndef INFOGLEAN_LOUDNESS_LOUDNESS_METER_H
#define INFOGLEAN_LOUDNESS_LOUDNESS_METER_H

#include "gating_histogram.h"
#include "k_weighting.h"
#include "true_peak.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace infoglean::loudness {

// Integers are full scale at their container's range: 32-bit samples with 24 valid bits carry
// them in the upper bits, as WAVE_FORMAT_EXTENSIBLE does.
enum class SampleFormat { Int16, Int32, Float32 };

struct LoudnessResult {
    std::uint64_t frames = 0;
    double integratedLufs = 0.0;   // -inf when no block passes the gates
    double loudnessRangeLu = 0.0;  // 0 when too few short-term blocks pass
    double samplePeak = 0.0;       // the largest sample magnitude, as a ratio of full scale
    double truePeak = 0.0;         // of the oversampled signal, never below the sample peak
};

// The weight of each channel in the loudness sum, from a WAVE_FORMAT_EXTENSIBLE channel mask (0:
// the usual layout for the count): 1 for front channels, 1.41 for surrounds, 0 for the LFE.
std::vector<double> ChannelWeights(unsigned channels, std::uint32_t channelMask);

class LoudnessMeter {
public:
    LoudnessMeter(unsigned sampleRate, std::vector<double> channelWeights);

    void Add(const void* interleaved, std::size_t frames, SampleFormat format);

    LoudnessResult Result() const;
    const GatingHistogram& Histogram() const { return m_histogram; }
    // The 3 s short-term blocks the loudness range is taken from, binned the same way.
    const GatingHistogram& ShortTermHistogram() const { return m_shortTermHistogram; }

private:
    static constexpr std::size_t kChunkFrames = 2048;

    template <typename Sample>
    void AddChunk(const Sample* in, std::size_t frames, float scale);
    void EndSubBlock();

    unsigned m_channels;
    std::vector<double> m_weights;
    KWeighting m_k;
    TruePeakInterpolator m_interpolator;

    // Per channel: the samples of the current chunk as float, behind the interpolator's history.
    std::vector<std::vector<float>> m_planar;
    std::vector<float*> m_channelStarts;  // where each channel's chunk starts, past the history
    std::vector<float> m_silence;         // the partner of an odd channel out in the filter
    double m_silenceState[kKWeightingState] = {};
    std::vector<double> m_state;  // the filter's, kKWeightingState per channel
    std::vector<double> m_squares;  // per channel, of the current 100 ms sub-block
    std::vector<float> m_samplePeak, m_truePeak;

    std::size_t m_subBlockFrames;
    std::size_t m_framesInSubBlock = 0;
    std::uint64_t m_frames = 0;
    std::uint64_t m_subBlocks = 0;
    std::vector<double> m_recentSubBlocks;  // the last 30 sub-blocks' weighted sums, a ring

    std::vector<double> m_blockEnergies;      // 400 ms blocks above the absolute gate
    std::vector<double> m_shortTermEnergies;  // 3 s blocks above the absolute gate
    GatingHistogram m_histogram;
    GatingHistogram m_shortTermHistogram;
};

}  // namespace infoglean::loudness

#endif
