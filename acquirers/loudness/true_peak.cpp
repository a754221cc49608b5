#include "true_peak.h"

#include "vector_ops.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace infoglean::loudness {

namespace {

constexpr std::size_t kTaps = 49;  // 12 per phase at 4x, 24 at 2x, and the centre tap

// All phases over a block, eight output points per phase at a time, the phases sharing the
// loads of the samples under the taps.
template <std::size_t kPhases, std::size_t kPhaseTaps>
INFOGLEAN_VECTOR_CLONES float PhasesPeak(const float* x, std::size_t count, const float* h)
{
    using vec::F8;
    F8 peak = {};
    std::size_t i = 0;
    for (; i + vec::kLanes <= count; i += vec::kLanes) {
        F8 acc[kPhases] = {};
        for (std::size_t k = 0; k < kPhaseTaps; ++k) {
            const F8 xv = vec::Load(x + i - k);
            for (std::size_t p = 0; p < kPhases; ++p)
                acc[p] += h[p * kPhaseTaps + k] * xv;
        }
        for (std::size_t p = 0; p < kPhases; ++p)
            peak = vec::Max(peak, vec::Abs(acc[p]));
    }
    float tail = vec::HorizontalMax(peak);
    for (; i < count; ++i)
        for (std::size_t p = 0; p < kPhases; ++p) {
            float y = 0.0f;
            for (std::size_t k = 0; k < kPhaseTaps; ++k)
                y += h[p * kPhaseTaps + k] * x[i - k];
            tail = std::max(tail, std::fabs(y));
        }
    return tail;
}

}  // namespace

TruePeakInterpolator::TruePeakInterpolator(double sampleRate)
    : m_factor(sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1)
{
    if (m_factor == 1)
        return;
    // A Hann-windowed sinc cut off at the original Nyquist frequency, split into its phases:
    // tap j belongs to phase j % factor. Output phase p at input n is sum_k h_p[k] x[n - k].
    const double pi = std::numbers::pi;
    const std::size_t phaseTaps = (kTaps - 1) / m_factor;  // the last tap is a zero of the window
    std::vector<std::vector<float>> phases(m_factor, std::vector<float>(phaseTaps));
    for (std::size_t j = 0; j + 1 < kTaps; ++j) {
        const double m = static_cast<double>(j) - (kTaps - 1) / 2.0;
        double c = 1.0;
        if (std::fabs(m) > 1e-9)
            c = std::sin(m * pi / m_factor) / (m * pi / m_factor);
        c *= 0.5 * (1.0 - std::cos(2.0 * pi * static_cast<double>(j) / (kTaps - 1)));
        phases[j % m_factor][j / m_factor] = static_cast<float>(c);
    }
    // Phase 0 is the sample itself (its other taps fall on zeros of the sinc): leave it out.
    for (std::size_t p = 1; p < m_factor; ++p) {
        float sum = 0.0f;
        for (float h : phases[p])
            sum += std::fabs(h);
        m_gain = std::max(m_gain, sum);
        m_coefficients.insert(m_coefficients.end(), phases[p].begin(), phases[p].end());
    }
}

float TruePeakInterpolator::Peak(const float* x, std::size_t count) const
{
    if (m_factor == 4)
        return PhasesPeak<3, 12>(x, count, m_coefficients.data());
    if (m_factor == 2)
        return PhasesPeak<1, 24>(x, count, m_coefficients.data());
    return 0.0f;
}

}  // namespace infoglean::loudness
