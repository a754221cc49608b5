// Hands decoded PCM downstream through an output pin: cut into the pin's buffers, stamped relative
// to the segment, the first sample of a segment, and the first after lost data, marked as a
// discontinuity.
#pragma once

#include <cstdint>

#include <amfilter.h>

#include "quartz/media/pcm_format.h"

namespace media {

class PcmDelivery {
public:
    explicit PcmDelivery(CBaseOutputPin* pin) : pin_(pin) {}

    // A new segment begins at the stream time start.
    void begin_segment(REFERENCE_TIME start) {
        segment_start_ = start;
        discontinuity_ = true;
        anchored_ = false;
    }

    // The next sample delivered is marked as a discontinuity: data before it was lost (a packet
    // that did not decode was skipped), so that downstream can tell a break from a seamless stream.
    void mark_discontinuity() { discontinuity_ = true; }

    // Delivers frames of format starting at the stream time start. S_OK, or what the pin or
    // downstream said when it takes no more. Every sample's start and stop come from the count of
    // frames delivered since the segment's first block, so that one sample stops exactly where the
    // next starts; a block that does not follow on from the last starts the count again.
    HRESULT deliver(const PcmFormat& format, const uint8_t* data, int64_t frames, REFERENCE_TIME start);

    // The buffer size for about a tenth of a second of format, whole frames, but no more than
    // kMaxBufferBytes unless one frame is larger.
    static LONG buffer_size(const PcmFormat& format);
    static constexpr int64_t kMaxBufferBytes = 1 << 20;

private:
    CBaseOutputPin* pin_;
    REFERENCE_TIME segment_start_ = 0;
    bool discontinuity_ = true;
    bool anchored_ = false;
    REFERENCE_TIME anchor_ = 0;  // stream time of the first frame counted
    int64_t frames_ = 0;         // frames delivered since the anchor
};

}  // namespace media
