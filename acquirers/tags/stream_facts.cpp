/*
 * Opens a media file with libavformat, probes its streams and copies out what describes them, with
 * no decoder set up here. The format context owns the streams and parameters that are read, so it
 * is closed only after the last fact is copied. A container that cannot be opened ends the read at
 * once; a file without an audio stream still yields its container and cover art.
 */
#include "stream_facts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cstring>
#include <vector>

namespace {

// OpusHead: "OpusHead", version, channels, pre-skip (2), input rate (4), then the output gain,
// signed 16-bit little-endian.
std::optional<int16_t> OpusOutputGain(const AVCodecParameters& codec) {
    // The length test comes first, so that the signature and bytes 16 and 17 can be read.
    if (codec.codec_id != AV_CODEC_ID_OPUS || codec.extradata_size < 19 ||
        std::memcmp(codec.extradata, "OpusHead", 8) != 0)
        return std::nullopt;
    // Bytes 00 FB make 0xFB00, which is -1280 as signed 16 bits.
    return int16_t(uint16_t(codec.extradata[16]) | uint16_t(codec.extradata[17]) << 8);
}

}  // namespace

std::optional<StreamFacts> ReadStreamFacts(const std::string& path) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    // The bit rates of some containers are known only from their first packets; probing them on
    // one thread, as the stream itself is decoded.
    std::vector<AVDictionary*> options(context->nb_streams, nullptr);
    for (AVDictionary*& o : options) av_dict_set(&o, "threads", "1", 0);
    avformat_find_stream_info(context, options.empty() ? nullptr : options.data());
    // Entries the probe did not consume are still owned here.
    for (AVDictionary*& o : options) av_dict_free(&o);

    StreamFacts facts;
    facts.container = context->iformat->name;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (context->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) facts.coverArt = true;
    int audio = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio >= 0) {
        const AVCodecParameters& codec = *context->streams[audio]->codecpar;
        facts.codec = avcodec_get_name(codec.codec_id);
        facts.bitRate = codec.bit_rate > 0 ? codec.bit_rate : 0;
        if (const AVCodecDescriptor* d = avcodec_descriptor_get(codec.codec_id)) {
            const bool lossless = d->props & AV_CODEC_PROP_LOSSLESS, lossy = d->props & AV_CODEC_PROP_LOSSY;
            // A codec that has both properties, or neither, stays unset.
            if (lossless != lossy) facts.lossless = lossless;
        }
        facts.opusOutputGain = OpusOutputGain(codec);
    }
    if (facts.bitRate == 0 && context->bit_rate > 0) facts.bitRate = context->bit_rate;
    avformat_close_input(&context);
    return facts;
}
