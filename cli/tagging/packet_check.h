// Proof that tagging left the audio alone: the two files' streams, read as packets by libavformat
// without decoding, carry byte-identical packets and codec set-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli::tagging {

// Bytes a demuxer can read anywhere in, such as a file with edits over it not yet written.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // False when the bytes cannot be read.
    virtual bool ReadAt(uint64_t at, void* out, size_t count) const = 0;
};

// Where a demuxer reads from: a file on disk, bytes in memory, or a source of bytes.
struct MediaBytes {
    std::string path;                    // used when neither data nor source is set
    const unsigned char* data = nullptr;
    size_t size = 0;
    const ByteSource* source = nullptr;
};

// Empty when every packet and every stream's codec set-up are identical; otherwise what differs.
// With opusGainMayDiffer, an Opus stream's header may differ in its output gain only.
std::string ComparePackets(const MediaBytes& original, const MediaBytes& rewritten, bool opusGainMayDiffer);

}  // namespace cli::tagging
