// Media types between the FFmpeg filters: what the parser announces must give the decoder the very
// parameters libavformat found, and PCM types must read back as the format they were made from.
#include <gtest/gtest.h>

#include <cstring>

#include <ksmedia.h>

#include "media_fixtures.h"
#include "quartz/media/byte_source.h"
#include "quartz/media/demuxer.h"
#include "quartz/media/media_types.h"

namespace {

AM_MEDIA_TYPE audio_type(std::vector<uint8_t>& block, const GUID& subtype) {
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = subtype;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = ULONG(block.size());
    mt.pbFormat = block.data();
    return mt;
}

TEST(MediaTypes, CodecParametersSurviveTheFormatBlock) {
    // Vorbis and AAC carry their set-up in extradata; a byte lost there and the decoder fails.
    for (const char* ext : {"ogg", "m4a", "wma", "opus"}) {
        SCOPED_TRACE(ext);
        media::FileByteSource file;
        ASSERT_EQ(file.open(media_fixtures::path(ext)), 0);
        media::OpenResult result;
        auto demuxer = media::Demuxer::open(file, &result);
        ASSERT_TRUE(demuxer);
        const AVCodecParameters& in = *demuxer->stream(demuxer->audio_streams().front()).codecpar;
        ASSERT_GT(in.extradata_size, 0);

        std::vector<uint8_t> block = media::codec_parameters_block(in);
        AVCodecParameters* out = avcodec_parameters_alloc();
        ASSERT_TRUE(media::codec_parameters_from_block(block.data(), block.size(), out));
        EXPECT_EQ(out->codec_id, in.codec_id);
        EXPECT_EQ(out->sample_rate, in.sample_rate);
        EXPECT_EQ(out->ch_layout.nb_channels, in.ch_layout.nb_channels);
        EXPECT_EQ(out->block_align, in.block_align);
        EXPECT_EQ(out->bit_rate, in.bit_rate);
        EXPECT_EQ(out->initial_padding, in.initial_padding);
        ASSERT_EQ(out->extradata_size, in.extradata_size);
        EXPECT_EQ(std::memcmp(out->extradata, in.extradata, size_t(in.extradata_size)), 0);

        EXPECT_FALSE(media::codec_parameters_from_block(block.data(), block.size() - 1, out));
        EXPECT_FALSE(media::codec_parameters_from_block(block.data(), 10, out));
        avcodec_parameters_free(&out);

        GUID subtype = media::codec_subtype(in.codec_id);
        EXPECT_EQ(media::codec_of_subtype(subtype), in.codec_id);
    }
    EXPECT_EQ(media::codec_of_subtype(MEDIASUBTYPE_PCM), AV_CODEC_ID_NONE);
}

TEST(MediaTypes, PcmFormatsRoundTrip) {
    const media::PcmFormat formats[] = {
        {AV_SAMPLE_FMT_S16, 44100, 2, AV_CH_LAYOUT_STEREO},
        {AV_SAMPLE_FMT_S16, 8000, 1, AV_CH_LAYOUT_MONO},
        {AV_SAMPLE_FMT_FLT, 48000, 2, AV_CH_LAYOUT_STEREO},
        {AV_SAMPLE_FMT_FLT, 48000, 6, AV_CH_LAYOUT_5POINT1},
        {AV_SAMPLE_FMT_S32, 96000, 2, AV_CH_LAYOUT_STEREO},
        {AV_SAMPLE_FMT_S32, 96000, 2, AV_CH_LAYOUT_STEREO, 24},
        {AV_SAMPLE_FMT_U8, 22050, 1, AV_CH_LAYOUT_MONO},
    };
    for (const media::PcmFormat& f : formats) {
        SCOPED_TRACE(testing::Message() << av_get_sample_fmt_name(f.sample_format) << " " << f.channels);
        std::vector<uint8_t> block = media::wave_format_block(f);
        AM_MEDIA_TYPE mt = audio_type(block, media::pcm_subtype(f));
        media::PcmFormat back;
        ASSERT_TRUE(media::pcm_format_of(mt, &back));
        EXPECT_EQ(back.sample_format, f.sample_format);
        EXPECT_EQ(back.sample_rate, f.sample_rate);
        EXPECT_EQ(back.channels, f.channels);
        EXPECT_EQ(back.valid_bits, f.valid_bits);
        // Plain WAVEFORMATEX has no speaker mask: mono and stereo are the default positions then.
        if (block.size() == sizeof(WAVEFORMATEXTENSIBLE)) {
            EXPECT_EQ(back.channel_mask, f.channel_mask);
        }
        EXPECT_EQ(block.size() == sizeof(WAVEFORMATEXTENSIBLE), f.channels > 2 || f.sample_format == AV_SAMPLE_FMT_S32);
    }
}

TEST(MediaTypes, PcmTypesLibswresampleCannotTakeAreRefused) {
    auto wave = [](WORD tag, WORD channels, WORD bits, WORD block_align) {
        WAVEFORMATEX w{};
        w.wFormatTag = tag;
        w.nChannels = channels;
        w.nSamplesPerSec = 44100;
        w.wBitsPerSample = bits;
        w.nBlockAlign = block_align;
        std::vector<uint8_t> block(sizeof w);
        std::memcpy(block.data(), &w, sizeof w);
        return block;
    };
    auto extensible = [](const GUID& subformat, WORD bits, WORD valid) {
        WAVEFORMATEXTENSIBLE w{};
        w.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        w.Format.nChannels = 2;
        w.Format.nSamplesPerSec = 44100;
        w.Format.wBitsPerSample = bits;
        w.Format.nBlockAlign = WORD(2 * bits / 8);
        w.Format.cbSize = sizeof w - sizeof w.Format;
        w.Samples.wValidBitsPerSample = valid;
        w.dwChannelMask = AV_CH_LAYOUT_STEREO;
        w.SubFormat = subformat;
        std::vector<uint8_t> block(sizeof w);
        std::memcpy(block.data(), &w, sizeof w);
        return block;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        bool accepted;
    } cases[] = {
        {"16-bit stereo", wave(WAVE_FORMAT_PCM, 2, 16, 4), true},
        {"24-bit packed", wave(WAVE_FORMAT_PCM, 2, 24, 6), false},
        {"MP3 tag", wave(WAVE_FORMAT_MPEGLAYER3, 2, 0, 1), false},
        {"no channels", wave(WAVE_FORMAT_PCM, 0, 16, 0), false},
        {"wrong block align", wave(WAVE_FORMAT_PCM, 2, 16, 2), false},
        {"16-bit float", wave(WAVE_FORMAT_IEEE_FLOAT, 2, 16, 4), false},
        {"short block", std::vector<uint8_t>(10), false},
        {"24 of 32 bits", extensible(KSDATAFORMAT_SUBTYPE_PCM, 32, 24), true},
        {"32 of 32 bits", extensible(KSDATAFORMAT_SUBTYPE_PCM, 32, 32), true},
        {"20 of 32 bits", extensible(KSDATAFORMAT_SUBTYPE_PCM, 32, 20), true},
        {"12 of 16 bits", extensible(KSDATAFORMAT_SUBTYPE_PCM, 16, 12), false},
        {"16 of 32 bits", extensible(KSDATAFORMAT_SUBTYPE_PCM, 32, 16), false},
        {"24 of 32 float bits", extensible(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 32, 24), false},
        {"more valid bits than the container", extensible(KSDATAFORMAT_SUBTYPE_PCM, 32, 40), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        AM_MEDIA_TYPE mt = audio_type(c.block, MEDIASUBTYPE_PCM);
        media::PcmFormat f;
        EXPECT_EQ(media::pcm_format_of(mt, &f), c.accepted);
    }
    std::vector<uint8_t> block = wave(WAVE_FORMAT_PCM, 2, 16, 4);
    AM_MEDIA_TYPE video = audio_type(block, MEDIASUBTYPE_PCM);
    video.majortype = MEDIATYPE_Video;
    media::PcmFormat f;
    EXPECT_FALSE(media::pcm_format_of(video, &f));
}

}  // namespace
