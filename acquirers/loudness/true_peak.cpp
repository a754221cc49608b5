#include "true_peak.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace infoglean::loudness {

namespace {

constexpr std::size_t kTaps = 49;  // 12 per phase at 4x, 24 at 2x, and the centre tap

#if defined(__x86_64__) && defined(__GNUC__)
#define INFOGLEAN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define INFOGLEAN_VECTOR_CLONES
#endif

// One phase over a block: the compiler vectorises across the output samples.
INFOGLEAN_VECTOR_CLONES
float PhasePeak(const float* x, std::size_t count, const float* h, std::size_t taps)
{
    constexpr std::size_t kBlock = 64;
    float peak = 0.0f;
    for (std::size_t start = 0; start < count; start += kBlock) {
        const std::size_t n = std::min(kBlock, count - start);
        float y[kBlock] = {};
        const float* xs = x + start;
        for (std::size_t k = 0; k < taps; ++k) {
            const float hk = h[k];
            const float* xk = xs - static_cast<std::ptrdiff_t>(k);
            for (std::size_t i = 0; i < n; ++i)
                y[i] += hk * xk[i];
        }
        for (std::size_t i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(y[i]));
    }
    return peak;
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
    m_phases.assign(m_factor, std::vector<float>((kTaps - 1) / m_factor));
    for (std::size_t j = 0; j < kTaps; ++j) {
        const double m = static_cast<double>(j) - (kTaps - 1) / 2.0;
        double c = 1.0;
        if (std::fabs(m) > 1e-9)
            c = std::sin(m * pi / m_factor) / (m * pi / m_factor);
        c *= 0.5 * (1.0 - std::cos(2.0 * pi * static_cast<double>(j) / (kTaps - 1)));
        const std::size_t k = j / m_factor;
        if (k < m_phases[j % m_factor].size())  // the last tap is a zero of the window
            m_phases[j % m_factor][k] = static_cast<float>(c);
    }
    // Phase 0 is the sample itself (every other tap of it falls on a zero of the sinc): drop it.
    m_phases.erase(m_phases.begin());
    for (const auto& phase : m_phases) {
        float sum = 0.0f;
        for (float h : phase)
            sum += std::fabs(h);
        m_gain = std::max(m_gain, sum);
    }
}

float TruePeakInterpolator::Peak(const float* x, std::size_t count) const
{
    float peak = 0.0f;
    for (const auto& phase : m_phases)
        peak = std::max(peak, PhasePeak(x, count, phase.data(), phase.size()));
    return peak;
}

}  // namespace infoglean::loudness
