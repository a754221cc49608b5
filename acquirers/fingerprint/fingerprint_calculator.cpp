#include "fingerprint_calculator.h"

#include <algorithm>
#include <bit>

extern "C" {
#include <chromaprint.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace fingerprint {

namespace {

AVChannelLayout LayoutOf(const PcmLayout& layout) {
    AVChannelLayout result{};
    if (layout.channel_mask != 0 && std::popcount(layout.channel_mask) == layout.channels &&
        av_channel_layout_from_mask(&result, layout.channel_mask) == 0)
        return result;
    av_channel_layout_default(&result, layout.channels);
    return result;
}

bool Accepted(AVSampleFormat format) {
    return format == AV_SAMPLE_FMT_S16 || format == AV_SAMPLE_FMT_S32 || format == AV_SAMPLE_FMT_FLT;
}

}  // namespace

void FingerprintCalculator::SwrDeleter::operator()(SwrContext* context) const { swr_free(&context); }

void FingerprintCalculator::ChromaprintDeleter::operator()(ChromaprintContextPrivate* context) const {
    chromaprint_free(context);
}

FingerprintCalculator::FingerprintCalculator() = default;
FingerprintCalculator::~FingerprintCalculator() = default;

void FingerprintCalculator::Reset() {
    resampler_.reset();
    chromaprint_.reset();
    layout_ = {};
    out_channels_ = 0;
    samples_left_ = 0;
    failed_ = false;
}

bool FingerprintCalculator::Start(const PcmLayout& layout) {
    Reset();
    if (!Accepted(layout.sample_format) || layout.sample_rate <= 0 || layout.channels <= 0) return false;

    chromaprint_.reset(chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT));
    if (!chromaprint_) return false;
    const int rate = chromaprint_get_sample_rate(chromaprint_.get());
    const int channels = chromaprint_get_num_channels(chromaprint_.get());

    // The fingerprinter's own resampler and downmix, as libswresample does them: a 16-tap
    // filter, 256 phases, linear interpolation between them and a cutoff at 0.8 of Nyquist.
    AVChannelLayout in_layout = LayoutOf(layout);
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, channels);
    SwrContext* resampler = nullptr;
    const int made = swr_alloc_set_opts2(&resampler, &out_layout, AV_SAMPLE_FMT_S16, rate, &in_layout,
                                         layout.sample_format, layout.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    av_channel_layout_uninit(&out_layout);
    resampler_.reset(resampler);
    if (made < 0 || !resampler_) return false;
    av_opt_set_int(resampler_.get(), "filter_size", 16, 0);
    av_opt_set_int(resampler_.get(), "phase_shift", 8, 0);
    av_opt_set_int(resampler_.get(), "linear_interp", 1, 0);
    av_opt_set_double(resampler_.get(), "cutoff", 0.8, 0);
    if (swr_init(resampler_.get()) < 0 || !chromaprint_start(chromaprint_.get(), rate, channels)) {
        Reset();
        return false;
    }
    layout_ = layout;
    out_channels_ = channels;
    samples_left_ = int64_t{kSeconds} * rate;
    return true;
}

void FingerprintCalculator::Feed(const void* samples, size_t frames) {
    if (!resampler_ || failed_ || samples_left_ <= 0 || frames == 0) return;
    // The resampler is fed in slices, so that its output buffer stays small whatever the
    // sample's size.
    constexpr size_t kSliceFrames = 8192;
    const auto* in = static_cast<const uint8_t*>(samples);
    const size_t frame_bytes = size_t(av_get_bytes_per_sample(layout_.sample_format)) * layout_.channels;
    while (frames > 0 && samples_left_ > 0) {
        const int slice = int(std::min(frames, kSliceFrames));
        const int capacity = swr_get_out_samples(resampler_.get(), slice);
        if (capacity < 0) {
            failed_ = true;
            return;
        }
        if (capacity * out_channels_ > buffer_samples_) {
            buffer_samples_ = capacity * out_channels_;
            buffer_.reset(new int16_t[size_t(buffer_samples_)]);
        }
        auto* out = reinterpret_cast<uint8_t*>(buffer_.get());
        const int made = swr_convert(resampler_.get(), &out, capacity, &in, slice);
        if (made < 0) {
            failed_ = true;
            return;
        }
        const int take = int(std::min<int64_t>(made, samples_left_));
        if (take > 0 && !chromaprint_feed(chromaprint_.get(), buffer_.get(), take * out_channels_)) {
            failed_ = true;
            return;
        }
        samples_left_ -= take;
        in += size_t(slice) * frame_bytes;
        frames -= size_t(slice);
    }
}

std::string FingerprintCalculator::Finish() {
    std::string result;
    // What the resampler still holds is not flushed: the fingerprint tools stop at the last
    // sample it gave out.
    if (chromaprint_ && !failed_ && chromaprint_finish(chromaprint_.get())) {
        int size = 0;
        if (chromaprint_get_raw_fingerprint_size(chromaprint_.get(), &size) && size > 0) {
            char* text = nullptr;
            if (chromaprint_get_fingerprint(chromaprint_.get(), &text) && text) result = text;
            chromaprint_dealloc(text);
        }
    }
    Reset();
    return result;
}

}  // namespace fingerprint
