// libavcodec for one audio stream, single-threaded, handing on interleaved PCM with stream times.
// Encoder delay and padding are trimmed as the container reports them (libavcodec applies the
// packets' skip-samples side data and discard flags); a damaged packet is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "quartz/media/pcm_converter.h"
#include "quartz/media/pcm_format.h"

namespace media {

class AudioDecoder {
public:
    // A block of decoded audio: frames of output_format() starting at the stream time start.
    using Sink = std::function<int(const uint8_t* data, int frames, int64_t start)>;

    // Packets will carry timestamps in packet_time_base. Null when no decoder opens the stream.
    static std::unique_ptr<AudioDecoder> open(const AVCodecParameters& parameters,
                                              AVRational packet_time_base);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // What the decoder hands on, fixed for its life: a change of format mid-stream is converted.
    const PcmFormat& output_format() const { return format_; }

    // Decodes a packet (null: the end of the stream, flushing what the codec holds) and hands every
    // block that comes out to sink. Returns 0, the sink's negative result, or a negative AVERROR
    // when decoding cannot go on (no memory, or nothing but damaged packets for a long run).
    int decode(const AVPacket* packet, const Sink& sink);

    // Starts decoding afresh after a seek to the stream time start: what was in flight is
    // forgotten and samples before start are dropped, so that output begins exactly there. A seek
    // to 0 restarts the stream as it was first decoded.
    int restart(int64_t start);

    // Packets skipped as damaged since the decoder was opened.
    int64_t damaged_packets() const { return damaged_packets_; }

    // The most PCM one decoded frame may give: what the largest real frame gives (65535 samples
    // of 64 channels of float, resampled 4 times up), far less than a header can claim.
    static constexpr int64_t kMaxFrameOutputBytes = int64_t(64) << 20;

private:
    AudioDecoder() = default;
    int open_codec();
    int receive_all(const Sink& sink);
    int deliver(AVFrame* frame, const Sink& sink);
    int note_damage(int err);

    AVCodecParameters* parameters_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVRational packet_time_base_{};
    PcmFormat format_;
    std::unique_ptr<PcmConverter> converter_;
    std::vector<uint8_t> pcm_;

    // Output is stamped by counting samples from the first one after a start, so that stamps run
    // on without gaps or rounding drift. A start from the beginning is at 0, whatever the codec's
    // own timestamps say (some codecs' first output lags behind the container's first packet):
    // origin_ is the codec's timestamp there, and later starts are measured from it.
    bool from_beginning_ = true;
    bool anchored_ = false;
    int64_t origin_ = 0;
    int64_t anchor_time_ = 0;
    int64_t samples_since_anchor_ = 0;
    int64_t discard_before_ = 0;
    int consecutive_errors_ = 0;
    int64_t damaged_packets_ = 0;
};

}  // namespace media
