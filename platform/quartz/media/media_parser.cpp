#include "quartz/media/media_parser.h"

#include <memory>
#include <string>

#include "quartz/media/async_reader_source.h"
#include "quartz/media/media_filters.h"
#include "quartz/media/media_types.h"
#include "quartz/media/packet_record.h"

namespace {

// Room for the largest audio packets (uncompressed PCM chunks and high-resolution FLAC frames).
constexpr LONG kPacketBufferSize = 512 * 1024;
constexpr LONG kPacketBuffers = 8;

class CParserOutputPin : public CMediaStreamPin {
public:
    CParserOutputPin(CMediaParser* pFilter, HRESULT* phr, LPCWSTR pName, int streamIndex,
                     const AVCodecParameters& parameters)
        : CMediaStreamPin("media parser output", pFilter, phr, pName, streamIndex) {
        m_type.SetType(&MEDIATYPE_Audio);
        GUID subtype = media::codec_subtype(parameters.codec_id);
        m_type.SetSubtype(&subtype);
        m_type.SetFormatType(&FORMAT_CodecParameters);
        m_type.SetVariableSize();
        m_type.SetTemporalCompression(TRUE);
        std::vector<uint8_t> block = media::codec_parameters_block(parameters);
        if (!m_type.SetFormat(block.data(), ULONG(block.size())) && phr) *phr = E_OUTOFMEMORY;
    }

    // The records on this pin are for the audio decoder alone; a renderer that takes any type
    // (the Null Renderer) would otherwise swallow compressed audio.
    HRESULT CheckConnect(IPin* pPin) override {
        HRESULT hr = CMediaStreamPin::CheckConnect(pPin);
        if (FAILED(hr)) return hr;
        PIN_INFO info{};
        if (FAILED(pPin->QueryPinInfo(&info)) || !info.pFilter) return VFW_E_TYPE_NOT_ACCEPTED;
        CLSID clsid{};
        hr = info.pFilter->GetClassID(&clsid);
        info.pFilter->Release();
        return SUCCEEDED(hr) && clsid == CLSID_AudioDecoder ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override {
        ALLOCATOR_PROPERTIES want = *pRequest, actual{};
        want.cBuffers = std::max<LONG>(want.cBuffers, kPacketBuffers);
        want.cbBuffer = std::max<LONG>(want.cbBuffer, kPacketBufferSize);
        if (want.cbAlign <= 0) want.cbAlign = 1;
        HRESULT hr = pAlloc->SetProperties(&want, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer >= kPacketBufferSize ? S_OK : E_FAIL;
    }

    HRESULT BeginSegment(REFERENCE_TIME tStart) override {
        m_segmentStart = tStart;
        m_discontinuity = true;
        return S_OK;
    }

    HRESULT DeliverPacket(AVPacket* packet) override {
        size_t size = media::packet_record_size(*packet);
        IMediaSample* sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        if (size > size_t(sample->GetSize())) {
            // No audio packet comes near the buffer size; one that does is damage, and the
            // decoder would skip it anyway.
            sample->Release();
            return S_OK;
        }
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        media::write_packet_record(*packet, buffer);
        sample->SetActualDataLength(LONG(size));
        if (packet->pts != AV_NOPTS_VALUE) {
            REFERENCE_TIME t0 = packet->pts - m_segmentStart;
            REFERENCE_TIME t1 = t0 + std::max<int64_t>(packet->duration, 1);
            sample->SetTime(&t0, &t1);
        }
        sample->SetSyncPoint((packet->flags & AV_PKT_FLAG_KEY) ? TRUE : FALSE);
        sample->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
        m_discontinuity = false;
        hr = Deliver(sample);
        sample->Release();
        return hr;
    }

    HRESULT EndSegment() override { return S_OK; }

private:
    REFERENCE_TIME m_segmentStart = 0;
    bool m_discontinuity = true;
};

}  // namespace

CParserInputPin::CParserInputPin(CMediaParser* pFilter, HRESULT* phr)
    : CBasePin("media parser input", pFilter, pFilter->pStateLock(), phr, u"Input", PINDIR_INPUT),
      m_pParser(pFilter) {}

HRESULT CParserInputPin::CheckMediaType(const CMediaType* pmt) {
    return pmt && *pmt->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CParserInputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    IAsyncReader* reader = nullptr;
    if (FAILED(pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))))
        return E_NOINTERFACE;
    reader->Release();
    return S_OK;
}

HRESULT CParserInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = CBasePin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    IAsyncReader* reader = nullptr;
    hr = pReceivePin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader));
    if (FAILED(hr)) return E_NOINTERFACE;
    auto source = std::make_unique<media::AsyncReaderSource>(reader);
    reader->Release();
    // A file without audio we can decode is a type we do not accept: the connection fails and
    // the graph goes on to other filters, or reports the file unsupported.
    hr = m_pParser->OpenMedia(std::move(source));
    return SUCCEEDED(hr) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CParserInputPin::BreakConnect() {
    m_pParser->CloseMedia();
    return CBasePin::BreakConnect();
}

CMediaParser::CMediaParser(LPUNKNOWN pUnk, HRESULT* phr)
    : CMediaSource("media parser", pUnk, CLSID_MediaParser), m_input(this, phr) {}

CMediaParser::~CMediaParser() = default;

CBasePin* CMediaParser::GetPin(int n) {
    if (n == 0) return &m_input;
    return Output(n - 1);
}

CMediaStreamPin* CMediaParser::CreateOutputPin(int streamIndex, int number, HRESULT* phr) {
    std::u16string name = u"Audio";
    if (number > 1) {
        for (char c : " " + std::to_string(number)) name += char16_t(c);
    }
    return new CParserOutputPin(this, phr, name.c_str(), streamIndex,
                                *Demuxer()->stream(streamIndex).codecpar);
}
