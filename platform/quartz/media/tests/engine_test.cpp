// The engine on files made by the ffmpeg program: what it decodes must be what ffmpeg decodes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "media_fixtures.h"
#include "quartz/media/audio_decoder.h"
#include "quartz/media/byte_source.h"
#include "quartz/media/demuxer.h"
#include "quartz/media/media_time.h"
#include "quartz/media/pcm_delivery.h"
#include "temp_prefix.h"

namespace {

using media::AudioDecoder;
using media::Demuxer;
using media::OpenResult;

struct Decoded {
    std::vector<uint8_t> pcm;
    int64_t frames = 0;
    int64_t first_start = -1;
    int64_t duration = 0;  // what the demuxer reports
    media::PcmFormat format;
    int result = 0;
};

struct Opened {
    media::FileByteSource file;
    std::unique_ptr<Demuxer> demuxer;
    std::unique_ptr<AudioDecoder> decoder;
    int stream = -1;
};

std::unique_ptr<Opened> open_file(const std::string& path) {
    auto o = std::make_unique<Opened>();
    if (o->file.open(path) != 0) return nullptr;
    OpenResult result;
    o->demuxer = Demuxer::open(o->file, &result);
    if (!o->demuxer) return nullptr;
    o->stream = o->demuxer->audio_streams().front();
    o->decoder = AudioDecoder::open(*o->demuxer->stream(o->stream).codecpar, media::kTimeBase100ns);
    return o->decoder ? std::move(o) : nullptr;
}

Decoded decode_rest(Opened& o) {
    Decoded d;
    d.format = o.decoder->output_format();
    d.duration = o.demuxer->duration(o.stream);
    AudioDecoder::Sink sink = [&](const uint8_t* data, int frames, int64_t start) {
        if (d.first_start < 0) d.first_start = start;
        d.pcm.insert(d.pcm.end(), data, data + size_t(frames) * size_t(d.format.bytes_per_frame()));
        d.frames += frames;
        return 0;
    };
    AVPacket* packet = av_packet_alloc();
    int err;
    while ((err = o.demuxer->read_packet(packet)) == 0) {
        if (packet->stream_index != o.stream) continue;
        if ((d.result = o.decoder->decode(packet, sink)) < 0) break;
    }
    av_packet_free(&packet);
    if (d.result == 0) d.result = o.decoder->decode(nullptr, sink);
    return d;
}

TEST(MediaEngine, DecodesWhatFfmpegDecodes) {
    for (const std::string& ext : media_fixtures::formats()) {
        SCOPED_TRACE(ext);
        const std::string& file = media_fixtures::path(ext);
        auto o = open_file(file);
        ASSERT_TRUE(o);
        Decoded d = decode_rest(*o);
        media_fixtures::Reference ref = media_fixtures::reference(file);
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.format.sample_rate, ref.sample_rate);
        EXPECT_EQ(d.format.channels, 2);
        EXPECT_EQ(d.frames, ref.samples);
        EXPECT_EQ(d.first_start, 0);
        // The duration is the length of what decodes, to within a sample.
        EXPECT_NEAR(double(d.duration), double(media::samples_to_100ns(ref.samples, ref.sample_rate)),
                    double(media::kUnitsPerSecond) / ref.sample_rate);
    }
}

TEST(MediaEngine, LosslessFilesDecodeBitExact) {
    for (const char* ext : {"wav", "flac", "aiff"}) {
        SCOPED_TRACE(ext);
        const std::string& file = media_fixtures::path(ext);
        auto o = open_file(file);
        ASSERT_TRUE(o);
        Decoded d = decode_rest(*o);
        EXPECT_EQ(d.format.sample_format, AV_SAMPLE_FMT_S16);
        EXPECT_EQ(media_fixtures::md5_hex(d.pcm), media_fixtures::reference_md5(file));
    }
}

TEST(MediaEngine, DeliversEachSourceAtItsOwnDepth) {
    // The reference is what ffmpeg decodes, written in the container we deliver: deeper integer
    // sources left-justified in 32 bits, as the decoders make them.
    const struct {
        const char* file;
        AVSampleFormat format;
        int bits;
        const char* reference_codec;
    } cases[] = {
        {"u8.wav", AV_SAMPLE_FMT_S16, 16, "pcm_s16le"},
        {"wav", AV_SAMPLE_FMT_S16, 16, "pcm_s16le"},
        {"s24.wav", AV_SAMPLE_FMT_S32, 24, "pcm_s32le"},
        {"s24.flac", AV_SAMPLE_FMT_S32, 24, "pcm_s32le"},
        {"s32.wav", AV_SAMPLE_FMT_S32, 32, "pcm_s32le"},
        {"f32.wav", AV_SAMPLE_FMT_FLT, 32, "pcm_f32le"},
        {"f64.wav", AV_SAMPLE_FMT_FLT, 32, "pcm_f32le"},
        {"mp3", AV_SAMPLE_FMT_FLT, 32, "pcm_f32le"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string& file = media_fixtures::path(c.file);
        auto o = open_file(file);
        ASSERT_TRUE(o);
        Decoded d = decode_rest(*o);
        EXPECT_EQ(d.format.sample_format, c.format);
        EXPECT_EQ(d.format.bits_per_sample(), c.bits);
        EXPECT_EQ(media_fixtures::md5_hex(d.pcm),
                  media_fixtures::reference_md5(file, std::string("-c:a ") + c.reference_codec));
    }
}

TEST(MediaEngine, SeekingToZeroGivesTheSameSamplesAgain) {
    for (const std::string& ext : media_fixtures::formats()) {
        SCOPED_TRACE(ext);
        auto o = open_file(media_fixtures::path(ext));
        ASSERT_TRUE(o);
        Decoded first = decode_rest(*o);
        ASSERT_TRUE(o->demuxer->seek(0));
        ASSERT_EQ(o->decoder->restart(0), 0);
        Decoded again = decode_rest(*o);
        EXPECT_EQ(again.first_start, 0);
        EXPECT_EQ(again.frames, first.frames);
        EXPECT_TRUE(again.pcm == first.pcm);
    }
}

TEST(MediaEngine, SeekingMidStreamStartsExactlyAtTheTarget) {
    const int64_t target = media::kUnitsPerSecond * 3 / 2;
    for (const char* ext : {"wav", "flac"}) {
        SCOPED_TRACE(ext);
        auto o = open_file(media_fixtures::path(ext));
        ASSERT_TRUE(o);
        Decoded whole = decode_rest(*o);
        ASSERT_TRUE(o->demuxer->seek(target));
        ASSERT_EQ(o->decoder->restart(target), 0);
        Decoded tail = decode_rest(*o);
        EXPECT_EQ(tail.first_start, target);
        size_t skipped = size_t(44100 * 3 / 2) * size_t(whole.format.bytes_per_frame());
        ASSERT_LT(skipped, whole.pcm.size());
        EXPECT_EQ(tail.pcm.size(), whole.pcm.size() - skipped);
        EXPECT_TRUE(std::equal(tail.pcm.begin(), tail.pcm.end(), whole.pcm.begin() + long(skipped)));
    }
}

TEST(MediaEngine, BrokenFilesAreRefused) {
    struct Case {
        const char* name;
        OpenResult expected;
    } cases[] = {
        {"empty.wav", OpenResult::not_media},
        {"garbage.mp3", OpenResult::not_media},
        {"truncated.m4a", OpenResult::not_media},
        {"video.mp4", OpenResult::no_audio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        media::FileByteSource file;
        ASSERT_EQ(file.open(media_fixtures::path(c.name)), 0);
        OpenResult result = OpenResult::ok;
        EXPECT_EQ(Demuxer::open(file, &result), nullptr);
        EXPECT_EQ(result, c.expected);
    }
}

TEST(MediaEngine, OutputBuffersAreBoundedInBytesWhateverTheFormatSays) {
    struct Case {
        const char* what;
        media::PcmFormat format;
        LONG expected;  // 0: only the bounds are known
    } cases[] = {
        {"CD audio: a tenth of a second", {AV_SAMPLE_FMT_S16, 44100, 2, 0}, 4410 * 4},
        {"a low rate: 4096 frames", {AV_SAMPLE_FMT_S16, 8000, 1, 0}, 4096 * 2},
        {"the widest real stream", {AV_SAMPLE_FMT_DBL, 768000, 64, 0}, 0},
        {"a rate of 2^31 - 1", {AV_SAMPLE_FMT_FLT, 0x7fffffff, 8, 0}, 0},
        {"2^31 - 1 channels", {AV_SAMPLE_FMT_DBL, 0x7fffffff, 0x7fffffff, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LONG size = media::PcmDelivery::buffer_size(c.format);
        int64_t frame = int64_t(c.format.bytes_per_sample()) * c.format.channels;
        if (c.expected) {
            EXPECT_EQ(size, c.expected);
        }
        EXPECT_GT(size, 0);
        if (frame <= media::PcmDelivery::kMaxBufferBytes) {
            EXPECT_LE(size, media::PcmDelivery::kMaxBufferBytes);
            EXPECT_EQ(size % frame, 0);
        }
    }
}

TEST(MediaEngine, ASizeFieldFarBeyondTheFileTakesNoMemoryNearIt) {
    // The fixture's LIST chunk (a software tag) with its size and its first entry's size raised
    // into the gigabytes: libavformat once allocated and cleared 738 MB for it.
    testsupport::TempDir dir;
    std::string hostile = dir.file("list.wav");
    std::filesystem::copy_file(media_fixtures::path("wav"), hostile);
    {
        std::fstream f(hostile, std::ios::in | std::ios::out | std::ios::binary);
        char head[56];
        ASSERT_TRUE(f.read(head, sizeof head));
        ASSERT_EQ(std::string(head + 36, 4), "LIST");
        ASSERT_EQ(std::string(head + 48, 4), "ISFT");
        f.seekp(43).put(char(0xe5));  // the LIST size's top byte: 0xe500001a
        f.seekp(55).put(char(0xff));  // the ISFT size's top byte: 0xff00000e
    }
    media::FileByteSource file;
    ASSERT_EQ(file.open(hostile), 0);
    OpenResult result = OpenResult::ok;
    EXPECT_EQ(Demuxer::open(file, &result), nullptr);
    EXPECT_EQ(result, OpenResult::not_media);
    // The bound that refused it holds for every block libavutil hands out from now on.
    void* block = av_malloc(size_t(media::kMaxFfmpegBlock) + 1);
    EXPECT_EQ(block, nullptr);
    av_free(block);
}

// CRC-8 of a FLAC frame header (polynomial x^8 + x^2 + x + 1).
uint8_t flac_crc8(const std::vector<char>& bytes, size_t from, size_t to) {
    uint8_t crc = 0;
    for (size_t i = from; i < to; ++i) {
        crc ^= uint8_t(bytes[i]);
        for (int bit = 0; bit < 8; ++bit) crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

TEST(MediaEngine, AFrameClaimingAnAbsurdRateIsSkippedAsDamage) {
    // The fixture FLAC with one frame mid-stream whose header says 1 Hz (a 16-bit rate in Hz after
    // the header, its CRC-8 made good): converted to the stream's 44.1 kHz that frame once asked
    // for 800 MB, and the stream aborted.
    std::ifstream in(media_fixtures::path("flac"), std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 4;
    for (bool last = false; !last && at + 4 <= b.size(); ) {  // the metadata blocks
        last = uint8_t(b[at]) & 0x80;
        at += 4 + ((uint8_t(b[at + 1]) << 16) | (uint8_t(b[at + 2]) << 8) | uint8_t(b[at + 3]));
    }
    // The fifth frame header: sync, block size and rate codes, channels, a one-byte frame number
    // (below 128), the CRC-8. The fixture's codes need no further header bytes.
    size_t header = 0;
    for (size_t k = at + 1, found = 0; k + 6 < b.size() && !header; ++k) {
        if (uint8_t(b[k]) != 0xff || uint8_t(b[k + 1]) != 0xf8 || (uint8_t(b[k + 4]) & 0x80)) continue;
        if (flac_crc8(b, k, k + 5) == uint8_t(b[k + 5]) && ++found == 4) header = k;
    }
    ASSERT_NE(header, 0u);
    ASSERT_LT(uint8_t(b[header + 2]) & 0x0f, 12) << "a rate code with header bytes of its own";
    b[header + 2] = char((uint8_t(b[header + 2]) & 0xf0) | 13);  // a 16-bit rate in Hz follows
    const char one_hz[] = {0, 1};
    b.insert(b.begin() + long(header + 5), one_hz, one_hz + 2);
    b[header + 7] = char(flac_crc8(b, header, header + 7));
    testsupport::TempDir dir;
    std::string hostile = dir.file("rate.flac");
    std::ofstream(hostile, std::ios::binary).write(b.data(), std::streamsize(b.size()));

    auto o = open_file(hostile);
    ASSERT_TRUE(o);
    Decoded d = decode_rest(*o);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.format.sample_rate, 44100);
    EXPECT_GE(o->decoder->damaged_packets(), 1);
    int64_t whole = media_fixtures::reference(media_fixtures::path("flac")).samples;
    EXPECT_LE(d.frames, whole);
    EXPECT_GT(d.frames, whole * 3 / 4);
}

TEST(MediaEngine, TruncatedStreamDecodesUpToTheCut) {
    auto o = open_file(media_fixtures::path("truncated.flac"));
    ASSERT_TRUE(o);
    Decoded d = decode_rest(*o);
    EXPECT_EQ(d.result, 0);
    int64_t whole = media_fixtures::reference(media_fixtures::path("flac")).samples;
    EXPECT_GT(d.frames, whole / 4);
    EXPECT_LT(d.frames, whole * 3 / 4);
}

TEST(MediaEngine, DamagedFramesAreSkippedAndDecodingGoesOn) {
    testsupport::TempDir dir;
    std::string damaged = dir.file("damaged.mp3");
    std::filesystem::copy_file(media_fixtures::path("mp3"), damaged);
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(long(std::filesystem::file_size(damaged) / 2));
        for (int i = 0; i < 3000; ++i) f.put(char(std::rand() & 0xff));
    }
    auto o = open_file(damaged);
    ASSERT_TRUE(o);
    Decoded d = decode_rest(*o);
    EXPECT_EQ(d.result, 0);
    int64_t whole = media_fixtures::reference(media_fixtures::path("mp3")).samples;
    EXPECT_GT(d.frames, whole * 3 / 4);  // the tail after the damage decoded too
}

TEST(MediaEngine, NothingButDamageIsFatal) {
    auto o = open_file(media_fixtures::path("flac"));
    ASSERT_TRUE(o);
    AVPacket* packet = av_packet_alloc();
    ASSERT_EQ(av_new_packet(packet, 4096), 0);
    int result = 0;
    for (int i = 0; i < 200 && result == 0; ++i) {
        for (int b = 0; b < packet->size; ++b) packet->data[b] = uint8_t(std::rand());
        packet->pts = i * 1000;
        result = o->decoder->decode(packet, [](const uint8_t*, int, int64_t) { return 0; });
    }
    av_packet_free(&packet);
    EXPECT_LT(result, 0);
    EXPECT_GT(o->decoder->damaged_packets(), 0);
}

}  // namespace
