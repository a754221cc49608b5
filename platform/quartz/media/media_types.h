// The media types the FFmpeg filters speak: compressed audio from the media parser, whose format
// block carries libavcodec's parameters of the stream, and PCM as WAVEFORMATEX(TENSIBLE).
#pragma once

#include <cstdint>
#include <vector>

#include <dshow.h>
#include <mtype.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "quartz/media/pcm_format.h"

// Format type of a parser output: a CodecParametersBlock followed by the codec's extradata.
DEFINE_GUID(FORMAT_CodecParameters, 0xb59c6ab2, 0x902a, 0x4cb7, 0x99, 0x12, 0x0b, 0xa2, 0x81, 0xa1, 0xdb, 0x25);

namespace media {

// Subtype of compressed audio of a libavcodec codec: the codec id in Data1 of a GUID of our own.
GUID codec_subtype(AVCodecID codec);
// The codec of such a subtype, AV_CODEC_ID_NONE for any other GUID.
AVCodecID codec_of_subtype(const GUID& subtype);

#pragma pack(push, 1)
struct CodecParametersBlock {
    uint32_t size;  // of this record, so that it can grow
    int32_t codec_id;
    uint32_t codec_tag;
    int32_t sample_format;
    int64_t bit_rate;
    int32_t bits_per_coded_sample;
    int32_t bits_per_raw_sample;
    int32_t profile;
    int32_t level;
    int32_t sample_rate;
    int32_t channels;
    uint64_t channel_mask;  // 0: unspecified positions
    int32_t block_align;
    int32_t frame_size;
    int32_t initial_padding;
    int32_t trailing_padding;
    int32_t seek_preroll;
    uint32_t extradata_size;  // bytes that follow the record
};
#pragma pack(pop)

// The format block that carries parameters.
std::vector<uint8_t> codec_parameters_block(const AVCodecParameters& parameters);
// Fills parameters (audio) from a format block; false when the block is not one of ours.
bool codec_parameters_from_block(const uint8_t* block, size_t size, AVCodecParameters* parameters);

// The WAVEFORMATEX block of PCM: WAVEFORMATEXTENSIBLE when more than two channels or more than
// 16 bits of integer, as Windows wants it; the subtype to go with it.
std::vector<uint8_t> wave_format_block(const PcmFormat& format);
const GUID& pcm_subtype(const PcmFormat& format);
// The whole media type of PCM in format.
void set_pcm_media_type(const PcmFormat& format, CMediaType* mt);

// The PCM format of an audio media type with a WAVEFORMATEX block; false for anything libswresample
// cannot take (compressed tags, 24-bit packed samples, missing fields).
bool pcm_format_of(const AM_MEDIA_TYPE& type, PcmFormat* format);

}  // namespace media
