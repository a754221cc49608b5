// libavformat on a ByteSource: finds the audio streams of a file and reads their packets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "quartz/media/byte_source.h"
#include "quartz/media/lame_tag.h"

namespace media {

enum class OpenResult {
    ok,
    read_error,  // the bytes could not be read
    not_media,   // libavformat recognises no format in them
    no_audio,    // a media file, but without an audio stream we can decode
};

// The largest block of memory libavformat and libavcodec may take at once, in this process, from
// the first Demuxer::open on.
inline constexpr int64_t kMaxFfmpegBlock = int64_t(128) << 20;

class Demuxer {
public:
    // The source must outlive the demuxer. Non-audio streams are discarded unread.
    static std::unique_ptr<Demuxer> open(ByteSource& source, OpenResult* result);
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    // Indexes (into the format context's streams) of the decodable audio streams, in file order.
    const std::vector<int>& audio_streams() const { return audio_streams_; }
    const AVStream& stream(int index) const { return *context_->streams[index]; }
    const char* format_name() const { return context_->iformat->name; }

    // Length of what decoding the stream gives, in 100 ns units, or 0 when the file does not tell.
    int64_t duration(int index) const;
    // The file states no length: duration() is libavformat's guess from the bit rate (an MP3
    // without a length header, raw AAC), not a count the file holds.
    bool duration_is_estimate() const;
    // The stream's first timestamp in 100 ns units; stream times count from here.
    int64_t start_time(int index) const;

    // The next packet of an audio stream into packet (unreferenced first), its timestamps turned
    // into stream time: 100 ns units from the stream's start. 0, AVERROR_EOF at the end, or another
    // negative AVERROR when the file cannot be read on.
    int read_packet(AVPacket* packet);

    // Repositions every audio stream at or before time (100 ns from the stream's start), so that a
    // decoder that drops what comes before time starts exactly there. False when the file cannot
    // seek; reading then goes on where it was.
    bool seek(int64_t time);

private:
    Demuxer() = default;
    static int read_callback(void* opaque, uint8_t* buffer, int size);
    static int64_t seek_callback(void* opaque, int64_t offset, int whence);

    ByteSource* source_ = nullptr;
    int64_t position_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* context_ = nullptr;
    std::vector<int> audio_streams_;
    bool has_lame_tag_ = false;
    LameTag lame_tag_;
    int64_t wav_data_frames_ = 0;  // frames a PCM WAV file's data chunk states, 0 when none
    int64_t data_start_ = -1;      // byte offset where the header ended
};

}  // namespace media
