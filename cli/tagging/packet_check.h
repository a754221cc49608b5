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

// Bytes [first, last) of a file.
struct ByteSpan {
    uint64_t first = 0, last = 0;
};

// Empty when every packet and every stream's codec set-up are identical; otherwise what differs.
// With opusGainMayDiffer, an Opus stream's header may differ in its output gain only.
// `changedOnly`, when the two are the same size and alike outside that span (a rewrite in place),
// lets a movie (MP4, M4A, MOV) be proven by its index: libavformat reads each packet at the place
// and size its index gives, so two identical indexes whose packets all lie outside the span (or
// read alike within it) carry identical packets, without a packet being read.
std::string ComparePackets(const MediaBytes& original, const MediaBytes& rewritten, bool opusGainMayDiffer,
                           const ByteSpan* changedOnly = nullptr);

}  // namespace cli::tagging
