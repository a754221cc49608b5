#include "quartz/media/frame_count.h"

#include <cstdlib>

#include "quartz/media/media_time.h"

namespace media {

int64_t mp4_aac_decoded_samples(const AVStream& stream, int64_t container_samples) {
    const AVCodecParameters& par = *stream.codecpar;
    if (par.codec_id != AV_CODEC_ID_AAC || par.frame_size <= 0 || par.sample_rate <= 0) return -1;
    // A fragmented file's table holds only what has been read so far.
    int entries = avformat_index_get_entries_count(&stream);
    if (entries <= 0 || stream.nb_frames != entries) return -1;
    const AVIndexEntry* first = avformat_index_get_entry(const_cast<AVStream*>(&stream), 0);
    if (!first) return -1;
    // The edit list moves the priming before the start; the decoder drops what lies before it.
    int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : first->timestamp;
    int64_t dropped = av_rescale_q(start - first->timestamp, stream.time_base, AVRational{1, par.sample_rate});
    int64_t samples = int64_t(entries) * par.frame_size - dropped;
    if (samples <= 0 || std::llabs(samples - container_samples) > 2 * int64_t(par.frame_size)) return -1;
    return samples;
}

int64_t asf_wma_decoded_samples(const AVStream& stream, int64_t length_100ns) {
    const AVCodecParameters& par = *stream.codecpar;
    bool v1 = par.codec_id == AV_CODEC_ID_WMAV1;
    if ((!v1 && par.codec_id != AV_CODEC_ID_WMAV2) || par.sample_rate <= 0 || length_100ns <= 0) return -1;
    const int rate = par.sample_rate;
    const int frame_bits = rate <= 16000 ? 9 : (rate <= 22050 || (v1 && rate <= 32000)) ? 10 : 11;
    const int64_t frame = int64_t(1) << frame_bits;
    int64_t frames = av_rescale_rnd(length_100ns, rate, frame * kUnitsPerSecond, AV_ROUND_NEAR_INF);
    if (frames < 1) return -1;
    return (frames - 1) * frame;  // 0 of a stream of one frame: it only primes
}

}  // namespace media
