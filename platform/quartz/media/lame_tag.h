// The LAME tag of an MP3 file: the Info (or Xing) frame that opens the stream records the
// encoder's delay and the padding it added at the end. libavcodec trims both, but libavformat's
// length of the stream still holds the padding, so the length of what is decoded needs it here.
#pragma once

#include <cstdint>

#include "quartz/media/byte_source.h"

namespace media {

struct LameTag {
    int64_t frames = 0;  // MPEG frames of audio the tag counts, 0 when it counts none
    int samples_per_frame = 0;
    int delay = 0;       // samples of encoder delay at the start
    int padding = 0;     // samples of padding at the end
};

// The tag of the first frame after any ID3v2 tags, if that frame carries one with the encoder's
// delay and padding.
bool read_lame_tag(ByteSource& source, LameTag* tag);

}  // namespace media
