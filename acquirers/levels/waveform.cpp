#include "waveform.h"

#include <algorithm>
#include <limits>

#include "result_format.h"

void Waveform::Reset(int channels) {
    m_channels = channels;
    m_binFrames = 1;
    m_bin = 0;
    m_inBin = 0;
    m_frames = 0;
    m_bins.assign(size_t(kMaxBins * channels * 2), 0.0f);
    OpenBin();
}

void Waveform::OpenBin() {
    float* bin = &m_bins[size_t(m_bin * m_channels * 2)];
    for (int c = 0; c < m_channels; ++c) {
        bin[2 * c] = std::numeric_limits<float>::infinity();
        bin[2 * c + 1] = -std::numeric_limits<float>::infinity();
    }
}

void Waveform::Advance(int64_t frames) {
    m_inBin += frames;
    m_frames += frames;
    if (m_inBin < m_binFrames) return;
    m_inBin = 0;
    if (++m_bin == kMaxBins) Merge();
    OpenBin();
}

void Waveform::Merge() {
    const size_t width = size_t(m_channels * 2);
    for (int64_t to = 0; to < kMaxBins / 2; ++to) {
        const float* a = &m_bins[size_t(2 * to) * width];
        const float* b = a + width;
        float* out = &m_bins[size_t(to) * width];
        for (int c = 0; c < m_channels; ++c) {
            float lo = std::min(a[2 * c], b[2 * c]);
            float hi = std::max(a[2 * c + 1], b[2 * c + 1]);
            out[2 * c] = lo;
            out[2 * c + 1] = hi;
        }
    }
    m_bin = kMaxBins / 2;
    m_binFrames *= 2;
}

std::vector<uint8_t> Waveform::Serialise() const {
    const int64_t slices = std::min<int64_t>(kSlices, m_frames);
    std::vector<uint8_t> out;
    out.reserve(size_t(8 + slices * m_channels * 8));
    AppendU32(out, uint32_t(m_channels));
    AppendU32(out, uint32_t(slices));
    const int64_t usedBins = m_inBin > 0 ? m_bin + 1 : m_bin;
    for (int c = 0; c < m_channels; ++c) {
        for (int64_t s = 0; s < slices; ++s) {
            // Frames [start, end) of the slice; the bins that start there.
            const int64_t start = s * m_frames / slices, end = (s + 1) * m_frames / slices;
            int64_t first = (start + m_binFrames - 1) / m_binFrames;
            int64_t last = std::min((end + m_binFrames - 1) / m_binFrames, usedBins);
            if (last <= first) last = std::min(first + 1, usedBins);  // a slice narrower than a bin
            float lo = std::numeric_limits<float>::infinity(), hi = -lo;
            for (int64_t b = first; b < last; ++b) {
                lo = std::min(lo, m_bins[size_t((b * m_channels + c) * 2)]);
                hi = std::max(hi, m_bins[size_t((b * m_channels + c) * 2 + 1)]);
            }
            if (lo > hi) lo = hi = 0.0f;
            AppendF32(out, lo);
            AppendF32(out, hi);
        }
    }
    return out;
}
