/*
 * Translates between DirectShow media types and FFmpeg's descriptions of audio, in both
 * directions. Compressed streams travel as a subtype with the codec id inside it plus a block of
 * codec parameters followed by extradata; codec_parameters_from_block checks and unpacks what
 * codec_parameters_block packs. PCM travels as a WAVEFORMATEX or WAVEFORMATEXTENSIBLE block,
 * written by wave_format_block and read back by pcm_format_of. The functions keep no state, and
 * the readers check sizes before they use a block.
 */
#include "quartz/media/media_types.h"

#include <cstring>

#include <ksmedia.h>

extern "C" {
#include <libavutil/mem.h>
}

namespace media {
namespace {

// Data1 is zero here because codec_subtype puts the codec id there and codec_of_subtype clears it
// again to compare the rest.
constexpr GUID kCodecSubtypeBase = {0x00000000, 0xa1a3, 0x4517, {0x8e, 0xc7, 0x6c, 0x20, 0xe7, 0xf9, 0x81, 0x00}};

// 24-bit integers end in the default, since FFmpeg has no packed 24-bit sample format.
AVSampleFormat integer_format(int bits) {
    switch (bits) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    case 32: return AV_SAMPLE_FMT_S32;
    default: return AV_SAMPLE_FMT_NONE;
    }
}

AVSampleFormat float_format(int bits) {
    switch (bits) {
    case 32: return AV_SAMPLE_FMT_FLT;
    case 64: return AV_SAMPLE_FMT_DBL;
    default: return AV_SAMPLE_FMT_NONE;
    }
}

}  // namespace

// AV_CODEC_ID_MP3, 0x15001, gives a GUID with Data1 0x00015001 and the other fields of the base.
GUID codec_subtype(AVCodecID codec) {
    GUID g = kCodecSubtypeBase;
    g.Data1 = DWORD(codec);
    return g;
}

AVCodecID codec_of_subtype(const GUID& subtype) {
    GUID base = subtype;
    base.Data1 = 0;
    // A zero Data1 is the bare base, which names no codec.
    if (base != kCodecSubtypeBase || subtype.Data1 == 0) return AV_CODEC_ID_NONE;
    return AVCodecID(subtype.Data1);
}

// The packed record takes 80 bytes, so a stream with 2 bytes of extradata gives a block of 82. A
// field added to the record has to be copied both here and in codec_parameters_from_block.
std::vector<uint8_t> codec_parameters_block(const AVCodecParameters& p) {
    CodecParametersBlock b{};
    b.size = sizeof b;
    b.codec_id = p.codec_id;
    b.codec_tag = p.codec_tag;
    b.sample_format = p.format;
    b.bit_rate = p.bit_rate;
    b.bits_per_coded_sample = p.bits_per_coded_sample;
    b.bits_per_raw_sample = p.bits_per_raw_sample;
    b.profile = p.profile;
    b.level = p.level;
    b.sample_rate = p.sample_rate;
    b.channels = p.ch_layout.nb_channels;
    b.channel_mask = channel_mask_of(p.ch_layout);
    b.block_align = p.block_align;
    b.frame_size = p.frame_size;
    b.initial_padding = p.initial_padding;
    b.trailing_padding = p.trailing_padding;
    b.seek_preroll = p.seek_preroll;
    // A negative size counts as no extradata, so it cannot turn into a huge unsigned length.
    b.extradata_size = p.extradata_size > 0 ? uint32_t(p.extradata_size) : 0;
    std::vector<uint8_t> block(sizeof b + b.extradata_size);
    std::memcpy(block.data(), &b, sizeof b);
    if (b.extradata_size) std::memcpy(block.data() + sizeof b, p.extradata, b.extradata_size);
    return block;
}

// After a failed size check parameters is untouched; after a failed allocation it is partly filled
// and has no extradata.
bool codec_parameters_from_block(const uint8_t* block, size_t size, AVCodecParameters* p) {
    CodecParametersBlock b;
    if (!block || size < sizeof b) return false;
    std::memcpy(&b, block, sizeof b);
    // The subtraction cannot wrap, because size was checked against the record above. An 82-byte
    // block that claims 3 bytes of extradata has only 2 and is refused.
    if (b.size != sizeof b || size - sizeof b < b.extradata_size || b.channels <= 0) return false;
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->codec_id = AVCodecID(b.codec_id);
    p->codec_tag = b.codec_tag;
    p->format = b.sample_format;
    p->bit_rate = b.bit_rate;
    p->bits_per_coded_sample = b.bits_per_coded_sample;
    p->bits_per_raw_sample = b.bits_per_raw_sample;
    p->profile = b.profile;
    p->level = b.level;
    p->sample_rate = b.sample_rate;
    // The old layout may own a channel map, which has to be freed before the fields are
    // overwritten.
    av_channel_layout_uninit(&p->ch_layout);
    // With a mask the channel count follows from its set bits: 0x3 gives two channels. Without one
    // only the count is known.
    if (b.channel_mask != 0)
        av_channel_layout_from_mask(&p->ch_layout, b.channel_mask);
    else {
        p->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        p->ch_layout.nb_channels = b.channels;
    }
    p->block_align = b.block_align;
    p->frame_size = b.frame_size;
    p->initial_padding = b.initial_padding;
    p->trailing_padding = b.trailing_padding;
    p->seek_preroll = b.seek_preroll;
    // Frees extradata left from earlier use of the same parameters, which would leak when the
    // pointer is replaced.
    av_freep(&p->extradata);
    p->extradata_size = 0;
    if (b.extradata_size) {
        // libavcodec's bit readers may read past the end of extradata, so it needs zeroed padding
        // behind it.
        p->extradata = static_cast<uint8_t*>(av_mallocz(b.extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!p->extradata) return false;
        std::memcpy(p->extradata, block + sizeof b, b.extradata_size);
        p->extradata_size = int(b.extradata_size);
    }
    return true;
}

const GUID& pcm_subtype(const PcmFormat& format) {
    return format.is_float() ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
}

// Stereo 16-bit at 44100 Hz gives a block align of 4, 176400 bytes per second and the plain
// 18-byte header. Six channels of 32-bit float at 48000 Hz give 24, 1152000 and the 40-byte
// extensible one.
std::vector<uint8_t> wave_format_block(const PcmFormat& format) {
    bool extensible = format.channels > 2 || (!format.is_float() && format.bytes_per_sample() > 2);
    WAVEFORMATEXTENSIBLE w{};
    w.Format.wFormatTag = format.is_float() ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    w.Format.nChannels = WORD(format.channels);
    w.Format.nSamplesPerSec = DWORD(format.sample_rate);
    w.Format.nBlockAlign = WORD(format.bytes_per_frame());
    w.Format.nAvgBytesPerSec = DWORD(format.sample_rate) * w.Format.nBlockAlign;
    w.Format.wBitsPerSample = WORD(format.bytes_per_sample() * 8);
    size_t size = sizeof(WAVEFORMATEX);
    if (extensible) {
        w.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        // Counts just the bytes beyond WAVEFORMATEX: 40 - 18 = 22.
        w.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        // The valid bits may be fewer than the container's wBitsPerSample, for example 24 in 32.
        w.Samples.wValidBitsPerSample = WORD(format.bits_per_sample());
        w.dwChannelMask = DWORD(format.channel_mask);
        w.SubFormat = format.is_float() ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
        size = sizeof(WAVEFORMATEXTENSIBLE);
    }
    std::vector<uint8_t> block(size);
    std::memcpy(block.data(), &w, size);
    return block;
}

void set_pcm_media_type(const PcmFormat& format, CMediaType* mt) {
    std::vector<uint8_t> block = wave_format_block(format);
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Audio);
    // The subtype names PCM or float even when the block itself carries the extensible tag.
    mt->SetSubtype(&pcm_subtype(format));
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    mt->SetTemporalCompression(FALSE);
    mt->SetSampleSize(ULONG(format.bytes_per_frame()));
    mt->SetFormat(block.data(), ULONG(block.size()));
}

// The result is built in a local, so format is unchanged when the answer is false.
bool pcm_format_of(const AM_MEDIA_TYPE& type, PcmFormat* format) {
    if (type.majortype != MEDIATYPE_Audio || type.formattype != FORMAT_WaveFormatEx ||
        !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX))
        return false;
    WAVEFORMATEXTENSIBLE w{};
    // The block may be shorter or longer than the extensible structure. Copying the smaller size
    // leaves missing fields zero and reads nothing beyond the block.
    std::memcpy(&w, type.pbFormat, std::min<size_t>(type.cbFormat, sizeof w));
    PcmFormat f;
    f.sample_rate = int(w.Format.nSamplesPerSec);
    f.channels = w.Format.nChannels;
    int bits = w.Format.wBitsPerSample;
    switch (w.Format.wFormatTag) {
    case WAVE_FORMAT_PCM: f.sample_format = integer_format(bits); break;
    case WAVE_FORMAT_IEEE_FLOAT: f.sample_format = float_format(bits); break;
    case WAVE_FORMAT_EXTENSIBLE:
        // The tag promises fields that a shorter block does not hold.
        if (type.cbFormat < sizeof(WAVEFORMATEXTENSIBLE)) return false;
        if (w.SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
            f.sample_format = integer_format(bits);
        else if (w.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            f.sample_format = float_format(bits);
        // Fewer valid bits than the container holds: left-justified samples, which only a 32-bit
        // integer container carries here.
        if (w.Samples.wValidBitsPerSample != 0 && w.Samples.wValidBitsPerSample != bits) {
            // 24 valid bits in a 32-bit integer container pass and are kept as valid_bits; 20 in a
            // 24-bit container, or 40 in 32, are refused.
            if (f.sample_format != AV_SAMPLE_FMT_S32 || w.Samples.wValidBitsPerSample > bits) return false;
            f.valid_bits = w.Samples.wValidBitsPerSample;
        }
        f.channel_mask = w.dwChannelMask;
        break;
    default: return false;
    }
    // The block align must agree with the format worked out: 4 for 16-bit stereo. Any other value
    // means a frame layout that the converter would misread.
    if (!f.valid() || w.Format.nBlockAlign != f.bytes_per_frame()) return false;
    *format = f;
    return true;
}

}  // namespace media
