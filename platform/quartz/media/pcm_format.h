// Interleaved PCM as the filters pass it on: a packed sample format, a rate and speaker positions.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace media {

struct PcmFormat {
    AVSampleFormat sample_format = AV_SAMPLE_FMT_NONE;  // always a packed format
    int sample_rate = 0;
    int channels = 0;
    // Speaker positions in the bit order that WAVE_FORMAT_EXTENSIBLE and libavutil share;
    // 0 when the positions are unknown (then the count's default order applies).
    uint64_t channel_mask = 0;

    int bytes_per_sample() const { return av_get_bytes_per_sample(sample_format); }
    int bytes_per_frame() const { return bytes_per_sample() * channels; }
    bool is_float() const {
        return sample_format == AV_SAMPLE_FMT_FLT || sample_format == AV_SAMPLE_FMT_DBL;
    }
    bool valid() const {
        return sample_format != AV_SAMPLE_FMT_NONE && !av_sample_fmt_is_planar(sample_format) &&
               sample_rate > 0 && channels > 0;
    }
    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

// The speaker mask of a layout, or 0 when it has no native positions or does not match the count.
uint64_t channel_mask_of(const AVChannelLayout& layout);

// The layout of a format: its mask when that names channels positions, else the count's default.
AVChannelLayout channel_layout_of(const PcmFormat& format);

// What a decoder producing sample_format hands on: 16-bit integers for sources of at most 16 bits,
// 32-bit float for everything else (float codecs, 24- and 32-bit integers).
AVSampleFormat pcm_sample_format_for(AVSampleFormat sample_format);

}  // namespace media
