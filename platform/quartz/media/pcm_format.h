// Interleaved PCM as the filters pass it on: a packed sample format, a rate and speaker positions.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace media {

// The range of PCM a real stream carries. A header that claims more (or, for the rate, less) is
// damaged or hostile, and taking it at its word would size buffers and loops from nonsense: a
// WAV saying 1 Hz holds two days of audio in 176 KB, and converting it to 44.1 kHz makes 180
// million frames of each 4096-frame buffer.
inline constexpr int kMinSampleRate = 1000;
inline constexpr int kMaxSampleRate = 768000;
inline constexpr int kMaxChannels = 64;

struct PcmFormat {
    AVSampleFormat sample_format = AV_SAMPLE_FMT_NONE;  // always a packed format
    int sample_rate = 0;
    int channels = 0;
    // Speaker positions in the bit order that WAVE_FORMAT_EXTENSIBLE and libavutil share;
    // 0 when the positions are unknown (then the count's default order applies).
    uint64_t channel_mask = 0;
    // Bits that carry the signal in a 32-bit integer container, left-justified (24 for a 24-bit
    // source); 0 when every bit of the container does.
    int valid_bits = 0;

    int bytes_per_sample() const { return av_get_bytes_per_sample(sample_format); }
    int bytes_per_frame() const { return bytes_per_sample() * channels; }
    bool is_float() const {
        return sample_format == AV_SAMPLE_FMT_FLT || sample_format == AV_SAMPLE_FMT_DBL;
    }
    int bits_per_sample() const { return valid_bits ? valid_bits : bytes_per_sample() * 8; }
    bool valid() const {
        return sample_format != AV_SAMPLE_FMT_NONE && !av_sample_fmt_is_planar(sample_format) &&
               sample_rate >= kMinSampleRate && sample_rate <= kMaxSampleRate && channels > 0 &&
               channels <= kMaxChannels &&
               (valid_bits == 0 || (sample_format == AV_SAMPLE_FMT_S32 && valid_bits > 16 && valid_bits < 32));
    }
    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

// The speaker mask of a layout, or 0 when it has no native positions or does not match the count.
uint64_t channel_mask_of(const AVChannelLayout& layout);

// The layout of a format: its mask when that names channels positions, else the count's default.
AVChannelLayout channel_layout_of(const PcmFormat& format);

// What a decoder producing sample_format hands on, at the source's own depth: 16-bit integers for
// sources of at most 16 bits, 32-bit integers for deeper ones (raw_bits, the source's bits per
// sample when known, above 16 and at most 24 giving 24 valid bits), 32-bit float for float and
// double codecs. Only sample_format and valid_bits of the result are set.
PcmFormat pcm_sample_format_for(AVSampleFormat sample_format, int raw_bits);

}  // namespace media
