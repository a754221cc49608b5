#include "quartz/media/pcm_format.h"

#include <bit>

namespace media {

uint64_t channel_mask_of(const AVChannelLayout& layout) {
    if (layout.order != AV_CHANNEL_ORDER_NATIVE) return 0;
    if (std::popcount(layout.u.mask) != layout.nb_channels) return 0;
    return layout.u.mask;
}

AVChannelLayout channel_layout_of(const PcmFormat& format) {
    AVChannelLayout layout{};
    if (format.channel_mask != 0 && std::popcount(format.channel_mask) == format.channels &&
        av_channel_layout_from_mask(&layout, format.channel_mask) == 0)
        return layout;
    av_channel_layout_default(&layout, format.channels);
    return layout;
}

PcmFormat pcm_sample_format_for(AVSampleFormat sample_format, int raw_bits) {
    PcmFormat f;
    switch (av_get_packed_sample_fmt(sample_format)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16: f.sample_format = AV_SAMPLE_FMT_S16; break;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
        f.sample_format = AV_SAMPLE_FMT_S32;
        if (raw_bits > 16 && raw_bits <= 24) f.valid_bits = 24;
        break;
    default: f.sample_format = AV_SAMPLE_FMT_FLT; break;
    }
    return f;
}

}  // namespace media
