#include "quartz/media/lame_tag.h"

#include <cstring>
#include <vector>

namespace media {
namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Where the first MPEG frame may start: after the ID3v2 tags at the head of the file.
int64_t audio_start(ByteSource& source) {
    int64_t offset = 0;
    for (;;) {
        uint8_t head[10];
        if (source.read_at(offset, head, sizeof head) != int64_t(sizeof head) || std::memcmp(head, "ID3", 3) != 0)
            return offset;
        int64_t size = (int64_t(head[6] & 0x7f) << 21) | (int64_t(head[7] & 0x7f) << 14) |
                       (int64_t(head[8] & 0x7f) << 7) | int64_t(head[9] & 0x7f);
        offset += 10 + size + ((head[5] & 0x10) ? 10 : 0);  // a footer repeats the header
    }
}

}  // namespace

bool read_lame_tag(ByteSource& source, LameTag* tag) {
    // The tag sits within the first frame, a few hundred bytes; padding zeros may come before it.
    std::vector<uint8_t> bytes(4096);
    int64_t got = source.read_at(audio_start(source), bytes.data(), int64_t(bytes.size()));
    if (got < 4) return false;
    bytes.resize(size_t(got));
    size_t at = 0;
    while (at + 4 <= bytes.size() && !(bytes[at] == 0xff && (bytes[at + 1] & 0xe0) == 0xe0)) ++at;
    if (at + 4 > bytes.size()) return false;
    const uint8_t* frame = bytes.data() + at;
    const size_t room = bytes.size() - at;

    int version = (frame[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    int layer = (frame[1] >> 1) & 3;    // 1: layer III
    if (version == 1 || layer != 1) return false;
    bool mono = ((frame[3] >> 6) & 3) == 3;
    size_t side_info = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    size_t xing = 4 + side_info;
    if (room < xing + 8 || (std::memcmp(frame + xing, "Xing", 4) != 0 && std::memcmp(frame + xing, "Info", 4) != 0))
        return false;
    uint32_t flags = be32(frame + xing + 4);
    size_t p = xing + 8;
    LameTag found;
    found.samples_per_frame = version == 3 ? 1152 : 576;
    if (flags & 1) {
        if (room < p + 4) return false;
        found.frames = be32(frame + p);
        p += 4;
    }
    if (flags & 2) p += 4;    // bytes
    if (flags & 4) p += 100;  // seek table
    if (flags & 8) p += 4;    // quality
    // The LAME extension: a 9-byte encoder name, then 12 bytes of settings, then delay and padding
    // as two 12-bit numbers.
    if (room < p + 24) return false;
    const uint8_t* lame = frame + p;
    if (std::memcmp(lame, "LAME", 4) != 0 && std::memcmp(lame, "Lavf", 4) != 0 && std::memcmp(lame, "Lavc", 4) != 0)
        return false;
    uint32_t delays = uint32_t(lame[21]) << 16 | uint32_t(lame[22]) << 8 | lame[23];
    found.delay = int(delays >> 12);
    found.padding = int(delays & 0xfff);
    *tag = found;
    return true;
}

}  // namespace media
