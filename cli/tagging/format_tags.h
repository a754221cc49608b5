// Our tags in each container, in the form its players read: ID3v2 TXXX frames (MP3, and the ID3
// chunk of WAV and AIFF), Xiph comments (FLAC, Ogg Vorbis, Opus), MP4 freeform atoms, ASF
// attributes, APEv2 items (WavPack, Monkey's Audio, Musepack). TagLib renders them, always into a
// stream of ours in memory, never into the user's file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <taglib/tfile.h>

#include "gain_tags.h"

namespace cli::tagging {

enum class Container { Mp3, Flac, OggVorbis, Opus, Mp4, Asf, Wav, Aiff, WavPack, Ape, Musepack, Unknown };

// By the file's first bytes, then by its extension: an ".ogg" may hold Opus, an ".m4a" is MP4.
Container ContainerOf(const std::string& path, const TagLib::ByteVector& head);
const char* ContainerName(Container container);

struct FoundTag {
    std::string key;  // as found
    std::string value;
};

// A container's file over a stream; null when TagLib does not take it as that container.
std::unique_ptr<TagLib::File> OpenTagFile(Container container, TagLib::IOStream* stream);

// Our keys as present in the file, matched ignoring case, in the file's order.
std::vector<FoundTag> ReadOurTags(Container container, TagLib::File& file);

// True when the file already carries exactly these tags (keys in the style's case, values) and
// none other of ours, in the ID3v2 version asked for: nothing to write.
bool AlreadyTagged(Container container, TagLib::File& file, const std::vector<TagValue>& tags, const WriteStyle& style);

// Takes every one of our keys out, puts these in, and saves into the stream. False when TagLib
// could not save.
bool WriteOurTags(Container container, TagLib::File& file, const std::vector<TagValue>& tags, const WriteStyle& style);

}  // namespace cli::tagging
