// Proof that tagging left the audio alone: the two files' streams, read as packets by libavformat
// without decoding, carry byte-identical packets and codec set-up.
#pragma once

#include <cstddef>
#include <string>

namespace cli::tagging {

// Where a demuxer reads from: a file on disk, or bytes in memory (a rewrite not yet written).
struct MediaBytes {
    std::string path;                   // used when data is null
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// Empty when every packet and every stream's codec set-up are identical; otherwise what differs.
// With opusGainMayDiffer, an Opus stream's header may differ in its output gain only.
std::string ComparePackets(const MediaBytes& original, const MediaBytes& rewritten, bool opusGainMayDiffer);

}  // namespace cli::tagging
