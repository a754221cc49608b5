// The true peak of one channel: the largest magnitude of the signal oversampled 4 times (2 times
// from 96 kHz, not at all from 192 kHz), through a polyphase windowed-sinc interpolator.
#ifndef INFOGLEAN_LOUDNESS_TRUE_PEAK_H
#define INFOGLEAN_LOUDNESS_TRUE_PEAK_H

#include <cstddef>
#include <vector>

namespace infoglean::loudness {

class TruePeakInterpolator {
public:
    explicit TruePeakInterpolator(double sampleRate);

    // How many samples before its first one Peak() reads: the caller keeps that much history in
    // front of every block.
    static constexpr std::size_t kHistory = 24;

    // The largest magnitude among the interpolated points between samples of x[0..count), given
    // x[-kHistory..-1] as the samples before them. The original samples themselves are the
    // sample peak, which the caller has.
    float Peak(const float* x, std::size_t count) const;

    // A bound on what Peak() can find: Peak(x) <= Gain() * max |x| over the taps it reads.
    float Gain() const { return m_gain; }

    unsigned Factor() const { return m_factor; }

private:
    unsigned m_factor;
    // The phases between the samples one after the other (phase 0 of this design is the sample
    // itself, and is not among them).
    std::vector<float> m_coefficients;
    float m_gain = 0.0f;
};

}  // namespace infoglean::loudness

#endif
