#include "quartz/media/pcm_delivery.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "quartz/media/media_time.h"

namespace media {

LONG PcmDelivery::buffer_size(const PcmFormat& format) {
    // In 64 bits from the fields as they are, so that no format can overflow the product; the
    // bound in bytes holds whatever a header claimed.
    const int64_t frame = std::max<int64_t>(1, int64_t(format.bytes_per_sample()) * format.channels);
    const int64_t frames = std::max<int64_t>(4096, format.sample_rate / 10);
    const int64_t bounded = std::max<int64_t>(1, kMaxBufferBytes / frame) * frame;
    return LONG(std::min({frames * frame, bounded, int64_t(std::numeric_limits<LONG>::max())}));
}

HRESULT PcmDelivery::deliver(const PcmFormat& format, const uint8_t* data, int64_t frames,
                             REFERENCE_TIME start) {
    const int64_t frame_bytes = format.bytes_per_frame();
    if (!anchored_ || start != anchor_ + samples_to_100ns(frames_, format.sample_rate)) {
        anchored_ = true;
        anchor_ = start;
        frames_ = 0;
    }
    int64_t done = 0;
    while (done < frames) {
        IMediaSample* sample = nullptr;
        HRESULT hr = pin_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        int64_t room = sample->GetSize() / frame_bytes;
        int64_t count = std::min(frames - done, room);
        if (count <= 0) {
            sample->Release();
            return VFW_E_BUFFER_OVERFLOW;
        }
        std::memcpy(buffer, data + done * frame_bytes, size_t(count * frame_bytes));
        sample->SetActualDataLength(LONG(count * frame_bytes));
        REFERENCE_TIME t0 = anchor_ + samples_to_100ns(frames_, format.sample_rate) - segment_start_;
        REFERENCE_TIME t1 = anchor_ + samples_to_100ns(frames_ + count, format.sample_rate) - segment_start_;
        sample->SetTime(&t0, &t1);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
        discontinuity_ = false;
        hr = pin_->Deliver(sample);
        sample->Release();
        if (hr != S_OK) return hr;
        done += count;
        frames_ += count;
    }
    return S_OK;
}

}  // namespace media
