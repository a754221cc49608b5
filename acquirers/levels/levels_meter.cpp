#include "levels_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

void LevelsMeter::Reset(const PcmInput& input) {
    m_channelCount = input.channels;
    m_channels.assign(size_t(input.channels), Channel{});
    m_intSums.assign(size_t(input.channels), 0);
    m_intSquares.assign(size_t(input.channels), 0);
    m_frames = 0;
    m_firstLoud = m_lastLoud = -1;
    m_waveform.Reset(input.channels);
    if (input.kind == SampleKind::Int16) {
        m_intLoud = int64_t(std::ceil(kSilence * FullScale<int16_t>));
        m_intClipHigh = std::numeric_limits<int16_t>::max();
        m_intClipLow = std::numeric_limits<int16_t>::min();
    } else {
        m_intLoud = int64_t(std::ceil(kSilence * FullScale<int32_t>));
        // Left-justified samples: the largest one has every valid bit set and the rest clear.
        m_intClipHigh = std::numeric_limits<int32_t>::max() & ~((int64_t(1) << (32 - input.validBits)) - 1);
        m_intClipLow = std::numeric_limits<int32_t>::min();
    }
}

void LevelsMeter::Add(const PcmBlock& block) {
    block.Visit([&](const auto* samples) {
        int64_t done = 0;
        while (done < block.frames) {
            const int64_t n = std::min(block.frames - done, m_waveform.Room());
            AddFrames(samples + done * m_channelCount, n);
            m_waveform.Advance(n);
            done += n;
        }
    });
}

// Frames that all fall into the waveform's current bin.
template <class T>
void LevelsMeter::AddFrames(const T* samples, int64_t frames) {
    const int channels = m_channelCount;
    constexpr double scale = 1.0 / FullScale<T>;
    int64_t firstLoud = -1, lastLoud = -1;
    for (int c = 0; c < channels; ++c) {
        const T* s = samples + c;
        T lo = s[0], hi = s[0];
        int64_t clipped = 0;
        int64_t first = -1, last = -1;
        if constexpr (std::is_same_v<T, float>) {
            double sum = 0, squares = 0;
            for (int64_t f = 0; f < frames; ++f) {
                const float x = s[f * channels];
                lo = std::min(lo, x);
                hi = std::max(hi, x);
                sum += x;
                squares += double(x) * x;
                clipped += (x >= 1.0f) | (x <= -1.0f);
                if (std::fabs(double(x)) >= kSilence) {
                    if (first < 0) first = f;
                    last = f;
                }
            }
            m_channels[size_t(c)].sum += sum;
            m_channels[size_t(c)].sumSquares += squares;
        } else {
            const int64_t loud = m_intLoud, clipHigh = m_intClipHigh, clipLow = m_intClipLow;
            int64_t isum = 0, isquares = 0;
            double sum = 0, squares = 0;
            for (int64_t f = 0; f < frames; ++f) {
                const int64_t x = s[f * channels];
                lo = std::min(lo, T(x));
                hi = std::max(hi, T(x));
                if constexpr (std::is_same_v<T, int16_t>) {
                    isum += x;
                    isquares += x * x;
                } else {
                    sum += double(x);
                    squares += double(x) * double(x);
                }
                clipped += (x >= clipHigh) | (x <= clipLow);
                if (x >= loud || x <= -loud) {
                    if (first < 0) first = f;
                    last = f;
                }
            }
            if constexpr (std::is_same_v<T, int16_t>) {
                m_intSums[size_t(c)] += isum;
                m_intSquares[size_t(c)] += isquares;
            } else {
                m_channels[size_t(c)].sum += sum * scale;
                m_channels[size_t(c)].sumSquares += squares * scale * scale;
            }
        }
        Channel& ch = m_channels[size_t(c)];
        ch.clipped += clipped;
        ch.peak = std::max({ch.peak, std::fabs(double(lo) * scale), std::fabs(double(hi) * scale)});
        m_waveform.Add(c, float(double(lo) * scale), float(double(hi) * scale));
        if (first >= 0) {
            if (firstLoud < 0 || first < firstLoud) firstLoud = first;
            lastLoud = std::max(lastLoud, last);
        }
    }
    if (firstLoud >= 0) {
        if (m_firstLoud < 0) m_firstLoud = m_frames + firstLoud;
        m_lastLoud = m_frames + lastLoud;
    }
    m_frames += frames;
}

void LevelsMeter::Finish() {
    constexpr double scale = 1.0 / FullScale<int16_t>;
    for (size_t c = 0; c < m_channels.size(); ++c) {
        if (m_intSums[c] == 0 && m_intSquares[c] == 0) continue;
        m_channels[c].sum += double(m_intSums[c]) * scale;
        m_channels[c].sumSquares += double(m_intSquares[c]) * scale * scale;
        m_intSums[c] = m_intSquares[c] = 0;
    }
}
