// How the media parser's samples carry a packet to the audio decoder: a small record of what
// libavcodec needs beyond the bytes and the time stamps (the samples to trim for gapless playback,
// the discard flag of priming packets), followed by the packet's bytes. The record belongs to the
// parser's own media type (FORMAT_CodecParameters), so no other filter meets it.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media {

#pragma pack(push, 1)
struct PacketRecord {
    uint32_t size;          // of this record
    uint32_t skip_start;    // samples to drop at the start of the packet's output
    uint32_t skip_end;      // samples to drop at its end
    uint32_t flags;         // AV_PKT_FLAG_*
    int64_t duration;       // 100 ns, 0 when unknown
};
#pragma pack(pop)

inline size_t packet_record_size(const AVPacket& packet) {
    return sizeof(PacketRecord) + size_t(packet.size);
}

// Writes the record and the bytes to target, which holds packet_record_size(packet) bytes.
void write_packet_record(const AVPacket& packet, uint8_t* target);

// Makes packet (unreferenced first) from a record; pts is the caller's. False when the bytes are
// no record, or no memory.
bool read_packet_record(const uint8_t* data, size_t size, AVPacket* packet);

}  // namespace media
