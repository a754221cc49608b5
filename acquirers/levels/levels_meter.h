// The levels of a stream, channel by channel: peak, RMS, DC offset and clipped samples; the
// first and last frame above the silence threshold (-60 dBFS, any channel); and the waveform.
#pragma once

#include <cstdint>
#include <vector>

#include "pcm_input.h"
#include "waveform.h"

class LevelsMeter {
public:
    // The fraction of full scale below which a frame is silent (-60 dBFS).
    static constexpr double kSilence = 0.001;

    void Reset(const PcmInput& input);
    void Add(const PcmBlock& block);
    // Folds the exact integer sums into Channels(); call once after the last Add.
    void Finish();

    struct Channel {
        double peak = 0;        // fraction of full scale
        double sum = 0;         // of the samples, as fractions of full scale
        double sumSquares = 0;
        int64_t clipped = 0;    // samples at full scale
    };
    const std::vector<Channel>& Channels() const { return m_channels; }
    int64_t Frames() const { return m_frames; }
    // The first and last frame in which some channel reaches the threshold; -1 when none does.
    int64_t FirstLoudFrame() const { return m_firstLoud; }
    int64_t LastLoudFrame() const { return m_lastLoud; }
    const Waveform& Overview() const { return m_waveform; }

private:
    template <class T>
    void AddFrames(const T* samples, int64_t frames);

    int m_channelCount = 0;
    // The thresholds in the samples' own terms: a sample at or beyond them is loud / clipped.
    int64_t m_intLoud = 0;
    int64_t m_intClipHigh = 0, m_intClipLow = 0;
    std::vector<Channel> m_channels;
    std::vector<int64_t> m_intSums, m_intSquares;  // 16-bit input: exact sums, folded in by Finish
    int64_t m_frames = 0;
    int64_t m_firstLoud = -1, m_lastLoud = -1;
    Waveform m_waveform;
};
