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

// The loud frames at the chunk's ends are found by scans that stop at the first one; the
// statistics loops then run without a branch, which lets them vectorise.
template <class T, class Loud>
void LoudEnds(const T* s, int64_t frames, int channels, bool wantFirst, Loud loud, int64_t* first, int64_t* last) {
    *first = *last = -1;
    for (int64_t f = frames - 1; f >= 0; --f)
        if (loud(s[f * channels])) {
            *last = f;
            break;
        }
    if (*last < 0 || !wantFirst) return;
    for (int64_t f = 0; f <= *last; ++f)
        if (loud(s[f * channels])) {
            *first = f;
            break;
        }
}

// Frames that all fall into the waveform's current bin.
template <class T>
void LevelsMeter::AddFrames(const T* samples, int64_t frames) {
    const int channels = m_channelCount;
    constexpr double scale = 1.0 / FullScale<T>;
    const bool wantFirst = m_firstLoud < 0;
    int64_t firstLoud = -1, lastLoud = -1;
    for (int c = 0; c < channels; ++c) {
        const T* s = samples + c;
        T lo = s[0], hi = s[0];
        int64_t clipped = 0;
        int64_t first = -1, last = -1;
        Channel& ch = m_channels[size_t(c)];
        if constexpr (std::is_same_v<T, float>) {
            LoudEnds(s, frames, channels, wantFirst, [](float x) { return std::fabs(double(x)) >= kSilence; }, &first,
                     &last);
        } else {
            const int64_t loud = m_intLoud;
            LoudEnds(s, frames, channels, wantFirst, [loud](int64_t x) { return x >= loud || x <= -loud; }, &first,
                     &last);
        }
        // Float clips at magnitude 1.0 or more; integers at the largest or smallest value of their depth.
        const T clipHigh = std::is_same_v<T, float> ? T(1) : T(m_intClipHigh);
        const T clipLow = std::is_same_v<T, float> ? T(-1) : T(m_intClipLow);
        if constexpr (std::is_same_v<T, int16_t>) {
            // 16-bit sums stay exact in 64-bit integers.
            int64_t sum = 0, squares = 0;
#pragma omp simd reduction(min : lo) reduction(max : hi) reduction(+ : sum, squares, clipped)
            for (int64_t f = 0; f < frames; ++f) {
                const int32_t x = s[f * channels];
                lo = std::min(lo, T(x));
                hi = std::max(hi, T(x));
                sum += x;
                squares += x * x;
                clipped += (x >= clipHigh) | (x <= clipLow);
            }
            m_intSums[size_t(c)] += sum;
            m_intSquares[size_t(c)] += squares;
        } else {
            double sum = 0, squares = 0;
#pragma omp simd reduction(min : lo) reduction(max : hi) reduction(+ : sum, squares, clipped)
            for (int64_t f = 0; f < frames; ++f) {
                const T x = s[f * channels];
                lo = std::min(lo, x);
                hi = std::max(hi, x);
                sum += double(x);
                squares += double(x) * double(x);
                clipped += (x >= clipHigh) | (x <= clipLow);
            }
            ch.sum += sum * scale;
            ch.sumSquares += squares * scale * scale;
        }
        ch.clipped += clipped;
        ch.peak = std::max({ch.peak, std::fabs(double(lo) * scale), std::fabs(double(hi) * scale)});
        m_waveform.Add(c, float(double(lo) * scale), float(double(hi) * scale));
        if (last >= 0) {
            if (first >= 0 && (firstLoud < 0 || first < firstLoud)) firstLoud = first;
            lastLoud = std::max(lastLoud, last);
        }
    }
    if (lastLoud >= 0) {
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
