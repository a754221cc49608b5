// The PCM converter: libswresample between two PCM formats (sample format, channel layout, rate),
// for a downstream filter that takes only another PCM format than the one it is offered.
#pragma once

#include <memory>
#include <vector>

#include <transfrm.h>

#include "quartz/media/pcm_converter.h"
#include "quartz/media/pcm_delivery.h"

class CPcmConverterFilter : public CTransformFilter {
public:
    CPcmConverterFilter(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
    // The formats offered for the output: the input's with another sample format, then stereo
    // and mono, then 44.1 and 48 kHz. Downstream's own types are tried before these.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;

    HRESULT StartStreaming() override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

private:
    std::vector<media::PcmFormat> OfferedFormats() const;
    HRESULT DeliverConverted(int frames);

    media::PcmFormat m_in;
    media::PcmFormat m_out;
    std::unique_ptr<media::PcmConverter> m_converter;
    media::PcmDelivery m_delivery;
    std::vector<uint8_t> m_pcm;
    // Output is stamped by counting samples from the first input sample of a segment.
    bool m_anchored = false;
    REFERENCE_TIME m_anchor = 0;
    int64_t m_samples = 0;
    REFERENCE_TIME m_segmentStart = 0;
};
