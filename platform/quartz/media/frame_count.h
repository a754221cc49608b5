// Lengths of what libavcodec decodes from streams whose container records the length of the
// encoded signal rather than of the codec frames that carry it: the decoder delivers whole frames,
// so the length of what is heard follows from the count of frames the container holds.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace media {

// AAC in an MP4 file: the sample table lists every packet, each decodes to a whole frame (the last
// one too, whatever the table's duration of it says), and the priming that the edit list puts
// before the start is dropped. Samples at the stream's rate, or -1 when the stream is not AAC
// with a complete sample table, or when the count disagrees with the container's length by more
// than a frame or two (a stream this reckoning does not fit).
int64_t mp4_aac_decoded_samples(const AVStream& stream, int64_t container_samples);

// WMA (versions 1 and 2) in ASF: the header's length runs to the end of the last packet in whole
// milliseconds, and a frame is a power of two of samples, at least 10 ms, so that length rounded
// to whole frames is their count. The decoder's first frame only primes its overlap. Samples (0 of
// a stream of one frame), or -1 when the stream is not such a one.
int64_t asf_wma_decoded_samples(const AVStream& stream, int64_t length_100ns);

}  // namespace media
