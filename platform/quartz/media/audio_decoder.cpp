#include "quartz/media/audio_decoder.h"

#include <algorithm>

#include "quartz/media/media_time.h"

namespace media {
namespace {

// A stream that gives nothing but damaged packets for this long is not worth decoding on.
constexpr int kMaxConsecutiveErrors = 64;

void describe(const AVFrame& frame, AudioShape* shape) {
    shape->sample_format = AVSampleFormat(frame.format);
    shape->sample_rate = frame.sample_rate;
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&shape->layout, frame.ch_layout.nb_channels);
    else
        av_channel_layout_copy(&shape->layout, &frame.ch_layout);
}

}  // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::open(const AVCodecParameters& parameters,
                                                 AVRational packet_time_base) {
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec || parameters.codec_type != AVMEDIA_TYPE_AUDIO) return nullptr;
    std::unique_ptr<AudioDecoder> self(new AudioDecoder);
    self->parameters_ = avcodec_parameters_alloc();
    self->frame_ = av_frame_alloc();
    if (!self->parameters_ || !self->frame_) return nullptr;
    if (avcodec_parameters_copy(self->parameters_, &parameters) < 0) return nullptr;
    self->packet_time_base_ = packet_time_base;
    if (self->open_codec() < 0) return nullptr;

    AVSampleFormat decoded = self->codec_->sample_fmt;
    if (decoded == AV_SAMPLE_FMT_NONE) decoded = AVSampleFormat(parameters.format);
    PcmFormat& format = self->format_;
    int raw_bits = self->codec_->bits_per_raw_sample > 0 ? self->codec_->bits_per_raw_sample
                                                         : parameters.bits_per_raw_sample;
    format = pcm_sample_format_for(decoded, raw_bits);
    format.sample_rate = self->codec_->sample_rate > 0 ? self->codec_->sample_rate
                                                       : parameters.sample_rate;
    format.channels = self->codec_->ch_layout.nb_channels > 0 ? self->codec_->ch_layout.nb_channels
                                                              : parameters.ch_layout.nb_channels;
    format.channel_mask = channel_mask_of(self->codec_->ch_layout);
    if (format.channel_mask == 0) {
        AVChannelLayout layout = channel_layout_of(format);
        format.channel_mask = channel_mask_of(layout);
        av_channel_layout_uninit(&layout);
    }
    if (!format.valid()) return nullptr;
    return self;
}

int AudioDecoder::open_codec() {
    avcodec_free_context(&codec_);
    const AVCodec* codec = avcodec_find_decoder(parameters_->codec_id);
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_) return AVERROR(ENOMEM);
    int err = avcodec_parameters_to_context(codec_, parameters_);
    if (err < 0) return err;
    // Batch scans run files side by side; frame threads would only compete with them.
    codec_->thread_count = 1;
    codec_->thread_type = 0;
    codec_->pkt_timebase = packet_time_base_;
    return avcodec_open2(codec_, codec, nullptr);
}

AudioDecoder::~AudioDecoder() {
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
    avcodec_parameters_free(&parameters_);
}

int AudioDecoder::note_damage(int err) {
    if (err == AVERROR(ENOMEM)) return err;
    ++damaged_packets_;
    return ++consecutive_errors_ > kMaxConsecutiveErrors ? err : 0;
}

int AudioDecoder::decode(const AVPacket* packet, const Sink& sink) {
    int err = avcodec_send_packet(codec_, packet);
    if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_EOF) {
        if (int fatal = note_damage(err)) return fatal;
    }
    err = receive_all(sink);
    if (err < 0 || packet) return err;

    // End of stream: what a rate conversion holds back comes last.
    if (!converter_) return 0;
    pcm_.clear();
    int frames = converter_->drain(pcm_);
    if (frames <= 0) return frames;
    int64_t start = anchor_time_ + samples_to_100ns(samples_since_anchor_, format_.sample_rate);
    samples_since_anchor_ += frames;
    return sink(pcm_.data(), frames, start);
}

int AudioDecoder::receive_all(const Sink& sink) {
    for (;;) {
        int err = avcodec_receive_frame(codec_, frame_);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
        if (err < 0) {
            if (int fatal = note_damage(err)) return fatal;
            continue;
        }
        consecutive_errors_ = 0;
        err = deliver(frame_, sink);
        av_frame_unref(frame_);
        if (err < 0) return err;
    }
}

int AudioDecoder::deliver(AVFrame* frame, const Sink& sink) {
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0) return 0;
    // A frame that claims a format no stream has (one FLAC frame header saying 1 Hz in a 44.1 kHz
    // stream once asked for 800 MB of conversion), or whose conversion to the output format would
    // give more than kMaxFrameOutputBytes, is damage: skipped, like a frame that does not decode.
    const int64_t out_frames = av_rescale_rnd(frame->nb_samples, format_.sample_rate,
                                              frame->sample_rate, AV_ROUND_UP);
    if (frame->sample_rate < kMinSampleRate || frame->sample_rate > kMaxSampleRate ||
        frame->ch_layout.nb_channels <= 0 ||
        frame->ch_layout.nb_channels > kMaxChannels ||
        out_frames * format_.bytes_per_frame() > kMaxFrameOutputBytes)
        return note_damage(AVERROR_INVALIDDATA);

    int skip = 0;
    if (!anchored_) {
        int64_t pts = frame->best_effort_timestamp;
        int64_t frame_time = pts != AV_NOPTS_VALUE ? to_100ns(pts, packet_time_base_) : origin_;
        if (from_beginning_) {
            origin_ = frame_time;
            anchor_time_ = 0;
        } else {
            // Samples before the seek target are dropped, a frame partly.
            anchor_time_ = frame_time - origin_;
            if (anchor_time_ < discard_before_) {
                int64_t late = av_rescale(discard_before_ - anchor_time_, frame->sample_rate,
                                          kUnitsPerSecond);
                if (late >= frame->nb_samples) return 0;
                skip = int(late);
                anchor_time_ = discard_before_;
            }
        }
        anchored_ = true;
        samples_since_anchor_ = 0;
    }

    AudioShape shape;
    describe(*frame, &shape);
    if (!converter_ || !converter_->accepts(shape)) {
        converter_ = PcmConverter::create(shape, format_);
        if (!converter_) {
            av_channel_layout_uninit(&shape.layout);
            return AVERROR(EINVAL);
        }
    }
    av_channel_layout_uninit(&shape.layout);

    const uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
    bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
    int plane_count = planar ? frame->ch_layout.nb_channels : 1;
    int offset = skip * av_get_bytes_per_sample(AVSampleFormat(frame->format)) *
                 (planar ? 1 : frame->ch_layout.nb_channels);
    std::vector<const uint8_t*> extended;
    const uint8_t* const* in = planes;
    if (plane_count > AV_NUM_DATA_POINTERS) {
        extended.resize(size_t(plane_count));
        for (int i = 0; i < plane_count; ++i) extended[size_t(i)] = frame->extended_data[i] + offset;
        in = extended.data();
    } else {
        for (int i = 0; i < plane_count; ++i) planes[i] = frame->extended_data[i] + offset;
    }

    pcm_.clear();
    int frames = converter_->convert(in, frame->nb_samples - skip, pcm_);
    if (frames <= 0) return frames;
    int64_t start = anchor_time_ + samples_to_100ns(samples_since_anchor_, format_.sample_rate);
    samples_since_anchor_ += frames;
    return sink(pcm_.data(), frames, start);
}

int AudioDecoder::restart(int64_t start) {
    // A new codec rather than avcodec_flush_buffers: some decoders keep state across a flush, and
    // a restart from the beginning must give the very samples of the first run.
    if (converter_) converter_->reset();
    anchored_ = false;
    from_beginning_ = start <= 0;
    discard_before_ = start;
    consecutive_errors_ = 0;
    return open_codec();
}

}  // namespace media
