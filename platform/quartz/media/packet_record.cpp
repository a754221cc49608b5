/*
 * Packs an AVPacket into a flat sample buffer and rebuilds it on the other side. The 24-byte
 * record goes first and the packet's bytes fill the rest, so their length follows from the buffer
 * size.
 */
#include "quartz/media/packet_record.h"

#include <cstring>

namespace media {

void write_packet_record(const AVPacket& packet, uint8_t* target) {
    PacketRecord r{};
    r.size = sizeof r;
    r.flags = uint32_t(packet.flags);
    r.duration = packet.duration;
    size_t side_size = 0;
    // Just the two sample counts are carried. Without usable side data they stay zero, which the
    // reader takes as nothing to trim.
    if (const uint8_t* skip = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &side_size);
        skip && side_size >= 8) {
        std::memcpy(&r.skip_start, skip, 4);
        std::memcpy(&r.skip_end, skip + 4, 4);
    }
    std::memcpy(target, &r, sizeof r);
    if (packet.size > 0) std::memcpy(target + sizeof r, packet.data, size_t(packet.size));
}

bool read_packet_record(const uint8_t* data, size_t size, AVPacket* packet) {
    av_packet_unref(packet);
    PacketRecord r;
    if (!data || size < sizeof r) return false;
    std::memcpy(&r, data, sizeof r);
    if (r.size != sizeof r) return false;
    // A buffer of 424 bytes holds 24 of record and 400 of packet.
    size_t bytes = size - sizeof r;
    // This call resets the packet's other fields, so flags and duration have to be set after it.
    if (av_new_packet(packet, int(bytes)) < 0) return false;
    std::memcpy(packet->data, data + sizeof r, bytes);
    packet->flags = int(r.flags);
    packet->duration = r.duration;
    if (r.skip_start || r.skip_end) {
        // libavcodec's layout: start and end as 32-bit little-endian, then two reason bytes.
        uint8_t* skip = av_packet_new_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
        if (!skip) return false;
        std::memset(skip, 0, 10);
        std::memcpy(skip, &r.skip_start, 4);
        std::memcpy(skip + 4, &r.skip_end, 4);
    }
    return true;
}

}  // namespace media
