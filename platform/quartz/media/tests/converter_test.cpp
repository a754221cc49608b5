// The PCM converter must give the samples the ffmpeg program gives for the same conversion.
#include <gtest/gtest.h>

#include "media_fixtures.h"
#include "quartz/media/audio_decoder.h"
#include "quartz/media/byte_source.h"
#include "quartz/media/demuxer.h"
#include "quartz/media/media_time.h"
#include "quartz/media/pcm_converter.h"

namespace {

// Decodes the file's first audio stream and converts its PCM, block by block, into out.
std::vector<uint8_t> decode_converted(const std::string& path, const media::PcmFormat& out) {
    media::FileByteSource file;
    EXPECT_EQ(file.open(path), 0);
    media::OpenResult result;
    auto demuxer = media::Demuxer::open(file, &result);
    if (!demuxer) return {};
    int stream = demuxer->audio_streams().front();
    auto decoder = media::AudioDecoder::open(*demuxer->stream(stream).codecpar, media::kTimeBase100ns);
    if (!decoder) return {};
    const media::PcmFormat& in = decoder->output_format();
    media::AudioShape shape;
    shape.sample_format = in.sample_format;
    shape.sample_rate = in.sample_rate;
    shape.layout = media::channel_layout_of(in);
    auto converter = media::PcmConverter::create(shape, out);
    av_channel_layout_uninit(&shape.layout);
    if (!converter) return {};

    std::vector<uint8_t> pcm;
    media::AudioDecoder::Sink sink = [&](const uint8_t* data, int frames, int64_t) {
        return converter->convert(&data, frames, pcm) < 0 ? -1 : 0;
    };
    AVPacket* packet = av_packet_alloc();
    while (demuxer->read_packet(packet) == 0) {
        if (packet->stream_index == stream) {
            EXPECT_EQ(decoder->decode(packet, sink), 0);
        }
    }
    av_packet_free(&packet);
    EXPECT_EQ(decoder->decode(nullptr, sink), 0);
    converter->drain(pcm);
    return pcm;
}

TEST(PcmConverter, ConvertsAsTheFfmpegProgramDoes) {
    struct Case {
        const char* file;
        media::PcmFormat out;
        const char* ffmpeg_options;
    } cases[] = {
        {"ogg", {AV_SAMPLE_FMT_S16, 44100, 2, AV_CH_LAYOUT_STEREO}, ""},
        {"mp3", {AV_SAMPLE_FMT_S16, 44100, 1, AV_CH_LAYOUT_MONO}, "-ac 1"},
        {"flac", {AV_SAMPLE_FMT_S16, 22050, 2, AV_CH_LAYOUT_STEREO}, "-ar 22050"},
        {"opus", {AV_SAMPLE_FMT_S16, 44100, 2, AV_CH_LAYOUT_STEREO}, "-ar 44100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string& path = media_fixtures::path(c.file);
        std::vector<uint8_t> pcm = decode_converted(path, c.out);
        ASSERT_FALSE(pcm.empty());
        EXPECT_EQ(media_fixtures::md5_hex(pcm), media_fixtures::reference_md5(path, c.ffmpeg_options));
    }
}

TEST(PcmConverter, RefusesFormatsItCannotMake) {
    media::AudioShape in;
    in.sample_format = AV_SAMPLE_FMT_FLTP;
    in.sample_rate = 44100;
    av_channel_layout_default(&in.layout, 2);
    EXPECT_EQ(media::PcmConverter::create(in, {AV_SAMPLE_FMT_S16P, 44100, 2, 0}), nullptr);  // planar
    EXPECT_EQ(media::PcmConverter::create(in, {AV_SAMPLE_FMT_S16, 0, 2, 0}), nullptr);
    EXPECT_NE(media::PcmConverter::create(in, {AV_SAMPLE_FMT_S16, 48000, 6, 0}), nullptr);
}

}  // namespace
