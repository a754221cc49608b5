#include "loudness_meter.h"

#include "vector_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace infoglean::loudness {

namespace {

constexpr std::size_t kHistory = TruePeakInterpolator::kHistory;
constexpr unsigned kSubBlocksPerBlock = 4;       // 400 ms gating blocks, every 100 ms
constexpr unsigned kSubBlocksPerShortTerm = 30;  // 3 s short-term blocks ...
constexpr unsigned kShortTermHop = 10;           // ... every second
constexpr double kRelativeGateLu = -10.0;
constexpr double kRangeRelativeGateLu = -20.0;

// Filter states this small are silence decaying into denormals, which are slow: flush them.
constexpr double kFlushBelow = 1e-20;

typedef double D2 __attribute__((vector_size(16)));

// K-weights two channels at once, one per lane, and adds up each one's squares. The filter is
// recursive, so the loop is bound by its chains of dependent steps: direct form I leaves one
// multiply-add per stage on the chain, and the lanes share it.
INFOGLEAN_VECTOR_CLONES
void FilterPair(const KWeighting& k, const float* xa, const float* xb, std::size_t n, double* za, double* zb,
                double* squares)
{
    D2 x1 = {za[0], zb[0]}, x2 = {za[1], zb[1]}, s1 = {za[2], zb[2]}, s2 = {za[3], zb[3]}, w1 = {za[4], zb[4]},
       w2 = {za[5], zb[5]};
    D2 sum = {0.0, 0.0};
    const double b0 = k.shelf.b0, b1 = k.shelf.b1, b2 = k.shelf.b2, a1 = k.shelf.a1, a2 = k.shelf.a2;
    const double h1 = k.highPass.a1, h2 = k.highPass.a2;
    for (std::size_t i = 0; i < n; ++i) {
        const D2 x = {xa[i], xb[i]};
        const D2 shelfInput = b0 * x + b1 * x1 + b2 * x2 - a2 * s2;
        const D2 s = shelfInput - a1 * s1;
        const D2 highPassInput = s - 2.0 * s1 + s2 - h2 * w2;  // numerator 1, -2, 1
        const D2 w = highPassInput - h1 * w1;
        x2 = x1;
        x1 = x;
        s2 = s1;
        s1 = s;
        w2 = w1;
        w1 = w;
        sum += w * w;
    }
    const D2 state[kKWeightingState] = {x1, x2, s1, s2, w1, w2};
    for (std::size_t j = 0; j < kKWeightingState; ++j) {
        za[j] = state[j][0];
        zb[j] = state[j][1];
    }
    squares[0] += sum[0];
    squares[1] += sum[1];
}

INFOGLEAN_VECTOR_CLONES
float MaxMagnitude(const float* x, std::size_t n)
{
    vec::F8 peak = {};
    std::size_t i = 0;
    for (; i + vec::kLanes <= n; i += vec::kLanes)
        peak = vec::Max(peak, vec::Abs(vec::Load(x + i)));
    float m = vec::HorizontalMax(peak);
    for (; i < n; ++i)
        m = std::max(m, std::fabs(x[i]));
    return m;
}

// Interleaved samples to one float array per channel; a known channel count lets the compiler
// vectorise the strided loads.
template <unsigned kChannels, typename Sample>
INFOGLEAN_VECTOR_CLONES void Deinterleave(const Sample* in, std::size_t frames, unsigned channels, float scale,
                                          float* const* out)
{
    const unsigned stride = kChannels != 0 ? kChannels : channels;
    for (unsigned c = 0; c < stride; ++c) {
        float* x = out[c];
        for (std::size_t i = 0; i < frames; ++i)
            x[i] = static_cast<float>(in[i * stride + c]) * scale;
    }
}

double GatedMean(const std::vector<double>& energies, double threshold, std::size_t* count)
{
    double sum = 0.0;
    std::size_t n = 0;
    for (double e : energies)
        if (e >= threshold) {
            sum += e;
            ++n;
        }
    *count = n;
    return n == 0 ? 0.0 : sum / static_cast<double>(n);
}

double Lu(double lu) { return std::pow(10.0, lu / 10.0); }

}  // namespace

std::vector<double> ChannelWeights(unsigned channels, std::uint32_t channelMask)
{
    enum : std::uint32_t {
        kLfe = 0x8, kBackLeft = 0x10, kBackRight = 0x20, kSideLeft = 0x200, kSideRight = 0x400,
    };
    if (channelMask == 0) {
        static const std::uint32_t usual[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
        channelMask = channels < std::size(usual) ? usual[channels] : 0;
    }
    // Surrounds beside the listener weigh 1.41; with side channels present, the back pair is
    // behind the listener and weighs as the front does.
    const bool hasSides = (channelMask & (kSideLeft | kSideRight)) != 0;
    std::vector<double> weights;
    for (std::uint32_t bit = 1; bit != 0 && weights.size() < channels; bit <<= 1) {
        if ((channelMask & bit) == 0)
            continue;
        if (bit == kLfe)
            weights.push_back(0.0);
        else if (bit == kSideLeft || bit == kSideRight || (!hasSides && (bit == kBackLeft || bit == kBackRight)))
            weights.push_back(1.41);
        else
            weights.push_back(1.0);
    }
    weights.resize(channels, 1.0);  // channels the mask does not name
    return weights;
}

LoudnessMeter::LoudnessMeter(unsigned sampleRate, std::vector<double> channelWeights)
    : m_channels(static_cast<unsigned>(channelWeights.size())),
      m_weights(std::move(channelWeights)),
      m_k(KWeightingFor(sampleRate)),
      m_interpolator(sampleRate),
      m_planar(m_channels, std::vector<float>(kHistory + kChunkFrames, 0.0f)),
      m_channelStarts(m_channels),
      m_silence(kChunkFrames, 0.0f),
      m_state(m_channels * kKWeightingState, 0.0),
      m_squares(m_channels, 0.0),
      m_samplePeak(m_channels, 0.0f),
      m_truePeak(m_channels, 0.0f),
      m_subBlockFrames(std::max<std::size_t>(1, (sampleRate + 5) / 10)),
      m_recentSubBlocks(kSubBlocksPerShortTerm, 0.0)
{
    for (unsigned c = 0; c < m_channels; ++c)
        m_channelStarts[c] = m_planar[c].data() + kHistory;
}

void LoudnessMeter::Add(const void* interleaved, std::size_t frames, SampleFormat format)
{
    if (m_channels == 0)
        return;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(kChunkFrames, frames - done);
        const std::size_t offset = done * m_channels;
        switch (format) {
        case SampleFormat::Int16:
            AddChunk(static_cast<const std::int16_t*>(interleaved) + offset, n, 1.0f / 32768.0f);
            break;
        case SampleFormat::Int32:
            AddChunk(static_cast<const std::int32_t*>(interleaved) + offset, n, 1.0f / 2147483648.0f);
            break;
        case SampleFormat::Float32:
            AddChunk(static_cast<const float*>(interleaved) + offset, n, 1.0f);
            break;
        }
        done += n;
    }
}

template <typename Sample>
void LoudnessMeter::AddChunk(const Sample* in, std::size_t frames, float scale)
{
    const unsigned channels = m_channels;
    float* const* out = m_channelStarts.data();
    if (channels == 1)
        Deinterleave<1>(in, frames, 1, scale, out);
    else if (channels == 2)
        Deinterleave<2>(in, frames, 2, scale, out);
    else
        Deinterleave<0>(in, frames, channels, scale, out);
    for (unsigned c = 0; c < channels; ++c) {
        float* buffer = m_planar[c].data();
        float* x = buffer + kHistory;
        const float peak = MaxMagnitude(x, frames);
        m_samplePeak[c] = std::max(m_samplePeak[c], peak);
        // Interpolated points are bounded by the filter's gain over the samples it reads: a block
        // that cannot beat the peak so far need not be oversampled.
        if (m_interpolator.Factor() > 1) {
            const float bound = std::max(peak, MaxMagnitude(buffer, kHistory)) * m_interpolator.Gain();
            if (bound > m_truePeak[c])
                m_truePeak[c] = std::max(m_truePeak[c], m_interpolator.Peak(x, frames));
        }
    }

    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(frames - done, m_subBlockFrames - m_framesInSubBlock);
        // Channels in pairs; an odd last one is paired with silence.
        for (unsigned c = 0; c < channels; c += 2) {
            const bool pair = c + 1 < channels;
            double squares[2] = {};
            FilterPair(m_k, m_planar[c].data() + kHistory + done,
                       pair ? m_planar[c + 1].data() + kHistory + done : m_silence.data(), n,
                       &m_state[c * kKWeightingState], pair ? &m_state[(c + 1) * kKWeightingState] : m_silenceState,
                       squares);
            m_squares[c] += squares[0];
            if (pair)
                m_squares[c + 1] += squares[1];
        }
        done += n;
        m_framesInSubBlock += n;
        if (m_framesInSubBlock == m_subBlockFrames)
            EndSubBlock();
    }

    for (double& z : m_state)
        if (std::fabs(z) < kFlushBelow)
            z = 0.0;
    // Keep the chunk's last samples as the interpolator's history for the next one.
    for (unsigned c = 0; c < channels; ++c)
        std::memmove(m_planar[c].data(), m_planar[c].data() + frames, kHistory * sizeof(float));
    m_frames += frames;
}

void LoudnessMeter::EndSubBlock()
{
    double weighted = 0.0;
    for (unsigned c = 0; c < m_channels; ++c) {
        weighted += m_weights[c] * m_squares[c];
        m_squares[c] = 0.0;
    }
    m_framesInSubBlock = 0;
    m_recentSubBlocks[m_subBlocks % kSubBlocksPerShortTerm] = weighted;
    ++m_subBlocks;

    const double absoluteGate = LoudnessToEnergy(kAbsoluteGateLufs);
    const auto lastSum = [this](unsigned count) {
        double sum = 0.0;
        for (unsigned i = 1; i <= count; ++i)
            sum += m_recentSubBlocks[(m_subBlocks - i) % kSubBlocksPerShortTerm];
        return sum / static_cast<double>(count * m_subBlockFrames);
    };
    if (m_subBlocks >= kSubBlocksPerBlock) {
        const double energy = lastSum(kSubBlocksPerBlock);
        if (energy >= absoluteGate) {
            m_blockEnergies.push_back(energy);
            m_histogram.Add(energy);
        }
    }
    if (m_subBlocks >= kSubBlocksPerShortTerm && (m_subBlocks - kSubBlocksPerShortTerm) % kShortTermHop == 0) {
        const double energy = lastSum(kSubBlocksPerShortTerm);
        if (energy >= absoluteGate) {
            m_shortTermEnergies.push_back(energy);
            m_shortTermHistogram.Add(energy);
        }
    }
}

LoudnessResult LoudnessMeter::Result() const
{
    LoudnessResult r;
    r.frames = m_frames;
    r.integratedLufs = -std::numeric_limits<double>::infinity();
    std::size_t n = 0;
    const double mean = GatedMean(m_blockEnergies, 0.0, &n);
    if (n > 0) {
        const double gated = GatedMean(m_blockEnergies, mean * Lu(kRelativeGateLu), &n);
        if (n > 0)
            r.integratedLufs = EnergyToLoudness(gated);
    }

    const double shortTermMean = GatedMean(m_shortTermEnergies, 0.0, &n);
    if (n > 0) {
        std::vector<double> gated;
        const double threshold = shortTermMean * Lu(kRangeRelativeGateLu);
        for (double e : m_shortTermEnergies)
            if (e >= threshold)
                gated.push_back(e);
        std::sort(gated.begin(), gated.end());
        if (!gated.empty()) {
            const double last = static_cast<double>(gated.size() - 1);
            const double low = gated[static_cast<std::size_t>(last * 0.10 + 0.5)];
            const double high = gated[static_cast<std::size_t>(last * 0.95 + 0.5)];
            r.loudnessRangeLu = EnergyToLoudness(high) - EnergyToLoudness(low);
        }
    }

    for (unsigned c = 0; c < m_channels; ++c) {
        r.samplePeak = std::max(r.samplePeak, static_cast<double>(m_samplePeak[c]));
        r.truePeak = std::max({r.truePeak, static_cast<double>(m_samplePeak[c]), static_cast<double>(m_truePeak[c])});
    }
    return r;
}

}  // namespace infoglean::loudness
