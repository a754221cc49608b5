#include "quartz/media/pcm_converter_filter.h"

#include <algorithm>

#include "quartz/media/media_filters.h"
#include "quartz/media/media_time.h"
#include "quartz/media/media_types.h"

namespace {

media::AudioShape shape_of(const media::PcmFormat& format) {
    media::AudioShape shape;
    shape.sample_format = format.sample_format;
    shape.sample_rate = format.sample_rate;
    shape.layout = media::channel_layout_of(format);
    return shape;
}

}  // namespace

CPcmConverterFilter::CPcmConverterFilter(LPUNKNOWN pUnk, HRESULT*)
    : CTransformFilter("PCM converter", pUnk, CLSID_PcmConverter), m_delivery(nullptr) {}

HRESULT CPcmConverterFilter::CheckInputType(const CMediaType* mtIn) {
    media::PcmFormat f;
    return mtIn && media::pcm_format_of(*mtIn, &f) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CPcmConverterFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    media::PcmFormat in, out;
    if (!mtIn || !mtOut || !media::pcm_format_of(*mtIn, &in) || !media::pcm_format_of(*mtOut, &out))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A container that claims fewer valid bits than it holds must get no more than that.
    if (out.valid_bits && (in.is_float() || in.bits_per_sample() > out.valid_bits)) return VFW_E_TYPE_NOT_ACCEPTED;
    media::AudioShape shape = shape_of(in);
    bool ok = media::PcmConverter::create(shape, out) != nullptr;
    av_channel_layout_uninit(&shape.layout);
    return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

std::vector<media::PcmFormat> CPcmConverterFilter::OfferedFormats() const {
    std::vector<media::PcmFormat> offered;
    auto add = [&](AVSampleFormat sf, int channels, uint64_t mask, int rate) {
        media::PcmFormat f{sf, rate, channels, mask};
        if (f == m_in || std::find(offered.begin(), offered.end(), f) != offered.end()) return;
        offered.push_back(f);
    };
    const AVSampleFormat formats[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S32};
    const struct {
        int channels;
        uint64_t mask;
    } layouts[] = {{m_in.channels, m_in.channel_mask}, {2, AV_CH_LAYOUT_STEREO}, {1, AV_CH_LAYOUT_MONO}};
    const int rates[] = {m_in.sample_rate, 44100, 48000};
    for (int rate : rates)
        for (const auto& layout : layouts)
            for (AVSampleFormat sf : formats) add(sf, layout.channels, layout.mask, rate);
    return offered;
}

HRESULT CPcmConverterFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    if (!InputPin()->IsConnected()) return E_UNEXPECTED;
    std::vector<media::PcmFormat> offered = OfferedFormats();
    if (size_t(iPosition) >= offered.size()) return VFW_S_NO_MORE_ITEMS;
    media::set_pcm_media_type(offered[size_t(iPosition)], pMediaType);
    return S_OK;
}

HRESULT CPcmConverterFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    media::PcmFormat f;
    if (!media::pcm_format_of(*pmt, &f)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (direction == PINDIR_INPUT) {
        m_in = f;
        return S_OK;
    }
    m_out = f;
    media::AudioShape shape = shape_of(m_in);
    m_converter = media::PcmConverter::create(shape, m_out);
    av_channel_layout_uninit(&shape.layout);
    return m_converter ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CPcmConverterFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
    ALLOCATOR_PROPERTIES want = *pprop, actual{};
    want.cBuffers = std::max<LONG>(want.cBuffers, 4);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, media::PcmDelivery::buffer_size(m_out));
    if (want.cbAlign <= 0) want.cbAlign = 1;
    HRESULT hr = pAllocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= m_out.bytes_per_frame() ? S_OK : E_FAIL;
}

HRESULT CPcmConverterFilter::StartStreaming() {
    if (!m_converter) return E_UNEXPECTED;
    m_delivery = media::PcmDelivery(OutputPin());
    m_delivery.begin_segment(0);
    m_segmentStart = 0;
    m_anchored = false;
    m_converter->reset();
    return S_OK;
}

HRESULT CPcmConverterFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    {
        CAutoLock lock(&m_csReceive);
        m_segmentStart = tStart;
        m_delivery.begin_segment(tStart);
        m_anchored = false;
        if (m_converter) m_converter->reset();
    }
    return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

HRESULT CPcmConverterFilter::DeliverConverted(int frames) {
    if (frames <= 0) return frames < 0 ? E_FAIL : S_OK;
    REFERENCE_TIME start = m_anchor + media::samples_to_100ns(m_samples, m_out.sample_rate);
    m_samples += frames;
    return m_delivery.deliver(m_out, m_pcm.data(), frames, start);
}

HRESULT CPcmConverterFilter::Receive(IMediaSample* pSample) {
    if (!m_converter) return E_UNEXPECTED;
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data))) return E_POINTER;
    int frames = pSample->GetActualDataLength() / m_in.bytes_per_frame();
    // A break upstream (lost data) is a break in what comes out.
    if (pSample->IsDiscontinuity() == S_OK) m_delivery.mark_discontinuity();
    if (!m_anchored) {
        REFERENCE_TIME start = 0, end = 0;
        m_anchor = SUCCEEDED(pSample->GetTime(&start, &end)) ? start + m_segmentStart : m_segmentStart;
        m_samples = 0;
        m_anchored = true;
    }
    m_pcm.clear();
    const uint8_t* in = data;
    int made = m_converter->convert(&in, frames, m_pcm);
    if (made < 0) {
        AbortStream(E_FAIL);
        return E_FAIL;
    }
    return DeliverConverted(made);
}

HRESULT CPcmConverterFilter::EndOfStream() {
    {
        CAutoLock lock(&m_csReceive);
        if (m_converter && m_anchored) {
            m_pcm.clear();
            DeliverConverted(m_converter->drain(m_pcm));
        }
    }
    return CTransformFilter::EndOfStream();
}
