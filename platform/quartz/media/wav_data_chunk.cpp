#include "quartz/media/wav_data_chunk.h"

#include <cstring>

namespace media {
namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The chunks before the data (format, lists, cue points …) are few; a file with more is no WAV
// worth the walk.
constexpr int kMaxChunks = 64;

}  // namespace

int64_t read_wav_data_size(ByteSource& source) {
    uint8_t head[12];
    if (source.read_at(0, head, sizeof head) != int64_t(sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return 0;
    int64_t offset = 12;
    for (int i = 0; i < kMaxChunks; ++i) {
        uint8_t chunk[8];
        if (source.read_at(offset, chunk, sizeof chunk) != int64_t(sizeof chunk)) return 0;
        const uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) return size == 0xFFFFFFFFu ? 0 : int64_t(size);
        // Chunks are padded to an even length.
        offset += 8 + int64_t(size) + (size & 1);
    }
    return 0;
}

}  // namespace media
