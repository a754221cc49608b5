// The PCM an acquirer accepts and the blocks of it that its analysis sees.
//
// Three sample formats, any channel count and rate, interleaved:
//   16-bit integer (WAVE_FORMAT_PCM, or WAVE_FORMAT_EXTENSIBLE with 16 valid bits);
//   32-bit integer with 24 or 32 valid bits (WAVE_FORMAT_EXTENSIBLE, KSDATAFORMAT_SUBTYPE_PCM;
//     the samples are left-justified, so full scale is 2^31 either way);
//   32-bit float (WAVE_FORMAT_IEEE_FLOAT, or extensible), full scale 1.0.
// Anything else is refused, so that intelligent connect puts a converter in front.
#pragma once

#include <streams.h>

#include <cstdint>

enum class SampleKind { Int16, Int32, Float32 };

struct PcmInput {
    SampleKind kind = SampleKind::Int16;
    int channels = 0;
    int sampleRate = 0;
    int validBits = 0;  // 16, 24 or 32 (32 for float)
    // Speaker positions (WAVE_FORMAT_EXTENSIBLE's dwChannelMask); 0: the count's default order.
    uint32_t channelMask = 0;
    int bytesPerFrame() const { return channels * (kind == SampleKind::Int16 ? 2 : 4); }
};

// The format of an audio media type, or false when it is none of the three.
bool ReadPcmInput(const CMediaType& mt, PcmInput* input);

// Full scale of each kind, so that sample / FullScale<T> is a fraction of full scale.
template <class T>
constexpr double FullScale = 1.0;
template <>
inline constexpr double FullScale<int16_t> = 32768.0;
template <>
inline constexpr double FullScale<int32_t> = 2147483648.0;

// One delivered buffer: `frames` interleaved frames of `channels` samples.
struct PcmBlock {
    SampleKind kind;
    const void* data;
    int64_t frames;
    int channels;

    // Calls f with the samples typed: const int16_t*, const int32_t* or const float*, so that an
    // analysis writes one template loop and pays no per-sample dispatch.
    template <class F>
    void Visit(F&& f) const {
        switch (kind) {
        case SampleKind::Int16: f(static_cast<const int16_t*>(data)); break;
        case SampleKind::Int32: f(static_cast<const int32_t*>(data)); break;
        case SampleKind::Float32: f(static_cast<const float*>(data)); break;
        }
    }
};
