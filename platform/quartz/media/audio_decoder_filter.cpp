#include "quartz/media/audio_decoder_filter.h"

#include "quartz/media/media_filters.h"
#include "quartz/media/media_time.h"
#include "quartz/media/media_types.h"
#include "quartz/media/packet_record.h"

namespace {

// A decoder for the stream a media type describes, or null when it is none of ours or no codec opens.
std::unique_ptr<media::AudioDecoder> decoder_for(const CMediaType* mt) {
    if (!mt || *mt->Type() != MEDIATYPE_Audio || *mt->FormatType() != FORMAT_CodecParameters)
        return nullptr;
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (!parameters) return nullptr;
    std::unique_ptr<media::AudioDecoder> decoder;
    if (media::codec_parameters_from_block(mt->Format(), mt->FormatLength(), parameters) &&
        media::codec_of_subtype(*mt->Subtype()) == parameters->codec_id)
        decoder = media::AudioDecoder::open(*parameters, media::kTimeBase100ns);
    avcodec_parameters_free(&parameters);
    return decoder;
}


}  // namespace

CAudioDecoderFilter::CAudioDecoderFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter("audio decoder", pUnk, CLSID_AudioDecoder), m_delivery(nullptr) {
    m_packet = av_packet_alloc();
    if (!m_packet && phr) *phr = E_OUTOFMEMORY;
}

CAudioDecoderFilter::~CAudioDecoderFilter() { av_packet_free(&m_packet); }

HRESULT CAudioDecoderFilter::CheckInputType(const CMediaType* mtIn) {
    return decoder_for(mtIn) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAudioDecoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    if (direction == PINDIR_INPUT) {
        m_decoder = decoder_for(pmt);
        if (!m_decoder) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT CAudioDecoderFilter::BreakConnect(PIN_DIRECTION dir) {
    if (dir == PINDIR_INPUT) m_decoder.reset();
    return CTransformFilter::BreakConnect(dir);
}

HRESULT CAudioDecoderFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    if (!m_decoder) return E_UNEXPECTED;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    media::set_pcm_media_type(m_decoder->output_format(), pMediaType);
    return S_OK;
}

HRESULT CAudioDecoderFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (!m_decoder || !mtIn || !mtOut) return VFW_E_TYPE_NOT_ACCEPTED;
    media::PcmFormat out;
    if (!media::pcm_format_of(*mtOut, &out)) return VFW_E_TYPE_NOT_ACCEPTED;
    const media::PcmFormat& decoded = m_decoder->output_format();
    bool same = out.sample_format == decoded.sample_format && out.sample_rate == decoded.sample_rate &&
                out.channels == decoded.channels && out.valid_bits == decoded.valid_bits;
    return same ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAudioDecoderFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
    if (!m_decoder) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES want = *pprop, actual{};
    long size = media::PcmDelivery::buffer_size(m_decoder->output_format());
    want.cBuffers = std::max<LONG>(want.cBuffers, 4);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, size);
    if (want.cbAlign <= 0) want.cbAlign = 1;
    HRESULT hr = pAllocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= m_decoder->output_format().bytes_per_frame() ? S_OK : E_FAIL;
}

HRESULT CAudioDecoderFilter::StartStreaming() {
    m_delivery = media::PcmDelivery(OutputPin());
    m_segmentStart = 0;
    m_delivery.begin_segment(0);
    m_deliveryResult = S_OK;
    if (!m_decoder) return E_UNEXPECTED;
    m_damagedPackets = m_decoder->damaged_packets();
    return m_decoder->restart(0) < 0 ? E_FAIL : S_OK;
}

HRESULT CAudioDecoderFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    {
        CAutoLock lock(&m_csReceive);
        m_segmentStart = tStart;
        m_delivery.begin_segment(tStart);
        m_deliveryResult = S_OK;
        if (m_decoder && m_decoder->restart(tStart) < 0) AbortStream(E_FAIL);
    }
    return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

void CAudioDecoderFilter::MarkDamage() {
    if (m_decoder->damaged_packets() == m_damagedPackets) return;
    m_damagedPackets = m_decoder->damaged_packets();
    m_delivery.mark_discontinuity();
}

HRESULT CAudioDecoderFilter::Decode(const AVPacket* packet) {
    m_deliveryResult = S_OK;
    const media::PcmFormat& format = m_decoder->output_format();
    int err = m_decoder->decode(packet, [&](const uint8_t* data, int frames, int64_t start) {
        MarkDamage();
        m_deliveryResult = m_delivery.deliver(format, data, frames, start);
        return m_deliveryResult == S_OK ? 0 : -1;
    });
    if (m_deliveryResult != S_OK) return m_deliveryResult;
    if (err < 0) {
        // Nothing but damage for a long run, or no memory: the stream cannot go on.
        AbortStream(E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CAudioDecoderFilter::Receive(IMediaSample* pSample) {
    if (!m_decoder) return E_UNEXPECTED;
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data))) return E_POINTER;
    if (!media::read_packet_record(data, size_t(pSample->GetActualDataLength()), m_packet)) {
        // Not a record: nothing a decoder could use; skip it like damaged data.
        return S_OK;
    }
    // What the parser could not hand on (a packet too large to be real) is lost like a packet
    // that does not decode.
    if (pSample->IsDiscontinuity() == S_OK) m_delivery.mark_discontinuity();
    REFERENCE_TIME start = 0, end = 0;
    HRESULT hr = pSample->GetTime(&start, &end);
    m_packet->pts = SUCCEEDED(hr) ? start + m_segmentStart : AV_NOPTS_VALUE;
    m_packet->dts = m_packet->pts;
    m_packet->time_base = media::kTimeBase100ns;
    hr = Decode(m_packet);
    av_packet_unref(m_packet);
    return hr;
}

HRESULT CAudioDecoderFilter::EndOfStream() {
    {
        CAutoLock lock(&m_csReceive);
        // What the codec still holds comes out before the end.
        if (m_decoder) Decode(nullptr);
    }
    return CTransformFilter::EndOfStream();
}
