// The waveform overview: the minimum and maximum of each channel over equal slices of a stream
// whose length is known only at its end.
//
// Frames are gathered in bins of B frames (B a power of two, starting at 1); when the bins are
// full, neighbours merge and B doubles, so at most kMaxBins are kept and a stream of any length
// costs the same memory. At the end each slice takes the bins that start inside it: exact while
// the stream is no longer than kMaxBins frames, and otherwise off by less than one bin (under a
// quarter of a slice) at a slice's edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Waveform {
public:
    static constexpr int64_t kMaxBins = 8192;
    static constexpr int kSlices = 1000;

    void Reset(int channels);
    // The caller adds frames bin by bin: at most Room() frames fit into the current bin; Add
    // widens a channel's range there (fractions of full scale) by the range of those frames, and
    // Advance then counts them.
    int64_t Room() const { return m_binFrames - m_inBin; }
    void Add(int channel, float minimum, float maximum) {
        float* bin = &m_bins[size_t((m_bin * m_channels + channel) * 2)];
        if (minimum < bin[0]) bin[0] = minimum;
        if (maximum > bin[1]) bin[1] = maximum;
    }
    void Advance(int64_t frames);

    // The layout of the stored value: uint32 channels, uint32 slices, then per channel the
    // (minimum, maximum) float pairs of its slices. Slices: kSlices, or the frame count if fewer.
    std::vector<uint8_t> Serialise() const;

private:
    void OpenBin();
    void Merge();

    int m_channels = 0;
    int64_t m_binFrames = 1;  // B
    int64_t m_bin = 0;        // the bin being filled
    int64_t m_inBin = 0;      // frames in it so far
    int64_t m_frames = 0;
    std::vector<float> m_bins;  // per bin, per channel: minimum, maximum
};
