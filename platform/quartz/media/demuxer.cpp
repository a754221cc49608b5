#include "quartz/media/demuxer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include "quartz/media/frame_count.h"
#include "quartz/media/media_time.h"
#include "quartz/media/pcm_format.h"
#include "quartz/media/wav_data_chunk.h"

namespace media {
namespace {

constexpr int kIoBufferSize = 64 * 1024;

// A damaged file is an answer (the filter does not connect, or skips the frame), not something to
// print on the host's standard error. And a size field that libavformat takes at its word must
// not take the process's memory: a WAV chunk size of 0xff00000e in a 176 KB file once had it
// allocate and clear 738 MB before it gave up on the file. No single block that audio needs
// comes near the bound (the index of a 30-hour M4A takes about 110 MB); a larger one fails as
// out of memory, which fails the file.
void setup_ffmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_FATAL);
        av_max_alloc(size_t(kMaxFfmpegBlock));
    });
}

// Containers whose streams a WAVEFORMATEX describes, where a block alignment of 0 is no stream
// that anything made: every sample size and packet size derives from it.
bool states_block_align(const char* format_name) {
    for (const char* name : {"wav", "w64", "asf", "avi"})
        if (std::strcmp(format_name, name) == 0) return true;
    return false;
}

bool decodable_audio(const AVStream& stream, const char* format_name) {
    const AVCodecParameters& par = *stream.codecpar;
    return par.codec_type == AVMEDIA_TYPE_AUDIO && par.codec_id != AV_CODEC_ID_NONE &&
           avcodec_find_decoder(par.codec_id) != nullptr && par.sample_rate >= kMinSampleRate &&
           par.sample_rate <= kMaxSampleRate && par.ch_layout.nb_channels > 0 &&
           par.ch_layout.nb_channels <= kMaxChannels &&
           (par.block_align > 0 || !states_block_align(format_name));
}

}  // namespace

int Demuxer::read_callback(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<Demuxer*>(opaque);
    int64_t n = self->source_->read_at(self->position_, buffer, size);
    if (n < 0) return AVERROR(EIO);
    if (n == 0) return AVERROR_EOF;
    self->position_ += n;
    return int(n);
}

int64_t Demuxer::seek_callback(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<Demuxer*>(opaque);
    int64_t length = self->source_->length();
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return length >= 0 ? length : AVERROR(ENOSYS);
    case SEEK_SET: break;
    case SEEK_CUR: offset += self->position_; break;
    case SEEK_END:
        if (length < 0) return AVERROR(ENOSYS);
        offset += length;
        break;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    self->position_ = offset;
    return offset;
}

std::unique_ptr<Demuxer> Demuxer::open(ByteSource& source, OpenResult* result) {
    setup_ffmpeg();
    auto fail = [result](OpenResult why) {
        *result = why;
        return std::unique_ptr<Demuxer>();
    };
    std::unique_ptr<Demuxer> self(new Demuxer);
    self->source_ = &source;

    if (source.length() == 0) return fail(OpenResult::not_media);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return fail(OpenResult::read_error);
    self->io_ = avio_alloc_context(buffer, kIoBufferSize, 0, self.get(), &Demuxer::read_callback,
                                   nullptr, &Demuxer::seek_callback);
    if (!self->io_) {
        av_free(buffer);
        return fail(OpenResult::read_error);
    }
    self->context_ = avformat_alloc_context();
    if (!self->context_) return fail(OpenResult::read_error);
    self->context_->pb = self->io_;
    self->context_->flags |= AVFMT_FLAG_CUSTOM_IO;

    int err = avformat_open_input(&self->context_, "", nullptr, nullptr);
    if (err < 0) {
        // avformat_open_input frees the context on failure; the I/O context stays ours.
        return fail(err == AVERROR(EIO) ? OpenResult::read_error : OpenResult::not_media);
    }
    // The header is read; for a plain stream of frames, the first one starts here.
    self->data_start_ = avio_tell(self->context_->pb);

    // Stream information needs a few decoded frames; its decoders run single-threaded like ours.
    AVFormatContext* ctx = self->context_;
    std::vector<AVDictionary*> options(ctx->nb_streams, nullptr);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        av_dict_set(&options[i], "threads", "1", 0);
        if (ctx->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            ctx->streams[i]->discard = AVDISCARD_ALL;
    }
    err = avformat_find_stream_info(ctx, options.empty() ? nullptr : options.data());
    for (AVDictionary*& d : options) av_dict_free(&d);
    if (err == AVERROR(EIO)) return fail(OpenResult::read_error);

    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream& st = *ctx->streams[i];
        if (decodable_audio(st, ctx->iformat->name))
            self->audio_streams_.push_back(int(i));
        else
            st.discard = AVDISCARD_ALL;
    }
    if (self->audio_streams_.empty()) return fail(OpenResult::no_audio);
    if (std::strcmp(self->format_name(), "mp3") == 0) self->has_lame_tag_ = read_lame_tag(source, &self->lame_tag_);
    if (std::strcmp(self->format_name(), "wav") == 0) {
        // Of PCM, where a block is a frame; a compressed stream's blocks are no count of samples.
        const AVCodecParameters& par = *self->stream(self->audio_streams_.front()).codecpar;
        if (av_get_exact_bits_per_sample(par.codec_id) > 0 && par.block_align > 0)
            self->wav_data_frames_ = read_wav_data_size(source) / par.block_align;
    }
    *result = OpenResult::ok;
    return self;
}

Demuxer::~Demuxer() {
    avformat_close_input(&context_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

int64_t Demuxer::duration(int index) const {
    const AVStream& st = stream(index);
    if (has_lame_tag_ && lame_tag_.frames > 0) {
        // What libavcodec gives of an MP3 with a LAME tag: the tag's frames, less the encoder delay
        // and the decoder's 529 samples at the start, and at the end the padding beyond those 529
        // (which libavformat's length keeps).
        constexpr int kDecoderDelay = 529;
        int64_t samples = lame_tag_.frames * lame_tag_.samples_per_frame - lame_tag_.delay -
                          std::max(kDecoderDelay, lame_tag_.padding);
        if (samples > 0) return samples_to_100ns(samples, st.codecpar->sample_rate);
    }
    if (wav_data_frames_ > 0) return samples_to_100ns(wav_data_frames_, st.codecpar->sample_rate);
    int64_t length = 0;
    if (st.duration > 0 && st.duration != AV_NOPTS_VALUE)
        length = to_100ns(st.duration, st.time_base);
    else if (context_->duration > 0)
        length = to_100ns(context_->duration, AV_TIME_BASE_Q);
    // Durations count from the first packet; the encoder delay that decoding trims (an Opus
    // pre-skip, an MP3 gapless header's delay, which moves the start time) is not heard.
    int64_t delay = samples_to_100ns(st.codecpar->initial_padding, st.codecpar->sample_rate);
    if (st.start_time != AV_NOPTS_VALUE && st.start_time > 0) delay += start_time(index);
    int64_t heard = length > delay ? length - delay : length;

    // Where the decoder gives whole codec frames beyond the length the container records.
    const int rate = st.codecpar->sample_rate;
    int64_t samples = -1;
    if (std::strncmp(format_name(), "mov,", 4) == 0)
        samples = mp4_aac_decoded_samples(st, av_rescale(length, rate, kUnitsPerSecond));
    else if (std::strcmp(format_name(), "asf") == 0)
        samples = asf_wma_decoded_samples(st, heard);
    return samples >= 0 ? samples_to_100ns(samples, rate) : heard;
}

bool Demuxer::duration_is_estimate() const {
    return !(has_lame_tag_ && lame_tag_.frames > 0) && wav_data_frames_ == 0 &&
           context_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
}

int64_t Demuxer::start_time(int index) const {
    const AVStream& st = stream(index);
    return st.start_time != AV_NOPTS_VALUE ? to_100ns(st.start_time, st.time_base) : 0;
}

int Demuxer::read_packet(AVPacket* packet) {
    for (;;) {
        av_packet_unref(packet);
        int err = av_read_frame(context_, packet);
        if (err < 0) return err;
        const AVStream& st = *context_->streams[packet->stream_index];
        if (st.discard == AVDISCARD_ALL) continue;
        av_packet_rescale_ts(packet, st.time_base, kTimeBase100ns);
        int64_t start = start_time(packet->stream_index);
        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= start;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts -= start;
        packet->time_base = kTimeBase100ns;
        return 0;
    }
}

bool Demuxer::seek(int64_t time) {
    // Seek on the first audio stream's clock so that start offsets of the container do not count.
    int index = audio_streams_.front();
    const AVStream& st = stream(index);
    int64_t start = st.start_time != AV_NOPTS_VALUE ? st.start_time : 0;
    if (time <= 0) {
        // The beginning is the first packet, which may lie before the start time (priming packets
        // whose samples are trimmed): aim well before it and take the earliest keyframe.
        int64_t before = start - from_100ns(10 * kUnitsPerSecond, st.time_base);
        if (avformat_seek_file(context_, index, INT64_MIN, before, start, 0) >= 0) return true;
        // A stream too short to seek in by time (a FLAC file of one frame, where the search finds
        // no frame to measure by) still has its beginning where the header ends. The failed seek
        // dropped what libavformat had buffered, so reading on would find nothing.
        return data_start_ > 0 &&
               avformat_seek_file(context_, -1, INT64_MIN, data_start_, data_start_, AVSEEK_FLAG_BYTE) >= 0;
    }
    int64_t target = start + from_100ns(time, st.time_base);
    return avformat_seek_file(context_, index, INT64_MIN, target, target, 0) >= 0;
}

}  // namespace media
