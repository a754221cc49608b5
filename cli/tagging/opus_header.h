// The output gain of an Ogg Opus stream's identification header (OpusHead), which every player
// applies: read, and set with the page's checksum made again.
#pragma once

#include <optional>

#include <taglib/tbytevector.h>

namespace cli::tagging {

// Q7.8 dB, as found in the first page; none when the file does not start with an OpusHead page.
std::optional<int> OpusHeaderGain(const TagLib::ByteVector& file);

// False when there is no OpusHead page to change.
bool SetOpusHeaderGain(TagLib::ByteVector& file, int gain);

}  // namespace cli::tagging
