// The audio decoder: the media parser's compressed audio in, interleaved PCM out (16-bit integer or
// 32-bit float), stamped in stream time, gapless, damaged packets skipped (the first sample after
// them marked as a discontinuity).
#pragma once

#include <memory>

#include <transfrm.h>

#include "quartz/media/audio_decoder.h"
#include "quartz/media/pcm_delivery.h"

class CAudioDecoderFilter : public CTransformFilter {
public:
    CAudioDecoderFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CAudioDecoderFilter() override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT BreakConnect(PIN_DIRECTION dir) override;

    HRESULT StartStreaming() override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

private:
    HRESULT Decode(const AVPacket* packet);
    // Marks the next sample as a discontinuity when packets were skipped as damaged since the last.
    void MarkDamage();

    std::unique_ptr<media::AudioDecoder> m_decoder;
    media::PcmDelivery m_delivery;
    AVPacket* m_packet = nullptr;
    REFERENCE_TIME m_segmentStart = 0;
    HRESULT m_deliveryResult = S_OK;
    int64_t m_damagedPackets = 0;  // the decoder's count when the last sample was delivered
};
