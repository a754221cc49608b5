#include "quartz/media/asf_reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "kernel32/prefix.h"
#include "quartz/media/audio_decoder.h"
#include "quartz/media/media_time.h"
#include "quartz/media/media_types.h"
#include "quartz/media/pcm_delivery.h"

namespace {

HRESULT open_error(int error, const std::string& path) {
    switch (error) {
    case ENOENT: {
        // Windows tells a missing folder from a missing file.
        std::error_code ec;
        auto parent = std::filesystem::path(path).parent_path();
        bool folder = parent.empty() || std::filesystem::is_directory(parent, ec);
        return HRESULT_FROM_WIN32(folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    }
    case ENOTDIR: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EISDIR: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    default: return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    }
}

std::string utf8_path(LPCOLESTR name) {
    int size = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, -1, out.data(), size, nullptr, nullptr);
    out.resize(size_t(size - 1));
    return platform::native_path(out);
}

// Decodes its stream on the reader's streaming thread and delivers PCM.
class CAsfAudioPin : public CMediaStreamPin {
public:
    CAsfAudioPin(CWMAsfReader* pFilter, HRESULT* phr, LPCWSTR pName, int streamIndex,
                 std::unique_ptr<media::AudioDecoder> decoder)
        : CMediaStreamPin("ASF reader output", pFilter, phr, pName, streamIndex),
          m_decoder(std::move(decoder)),
          m_delivery(this) {
        media::set_pcm_media_type(m_decoder->output_format(), &m_type);
    }

    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override {
        const media::PcmFormat& format = m_decoder->output_format();
        ALLOCATOR_PROPERTIES want = *pRequest, actual{};
        want.cBuffers = std::max<LONG>(want.cBuffers, 4);
        want.cbBuffer = std::max<LONG>(want.cbBuffer, media::PcmDelivery::buffer_size(format));
        if (want.cbAlign <= 0) want.cbAlign = 1;
        HRESULT hr = pAlloc->SetProperties(&want, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer >= format.bytes_per_frame() ? S_OK : E_FAIL;
    }

    HRESULT BeginSegment(REFERENCE_TIME tStart) override {
        m_delivery.begin_segment(tStart);
        return m_decoder->restart(tStart) < 0 ? E_FAIL : S_OK;
    }

    HRESULT DeliverPacket(AVPacket* packet) override { return Decode(packet); }
    HRESULT EndSegment() override { return Decode(nullptr); }

private:
    HRESULT Decode(const AVPacket* packet) {
        HRESULT delivered = S_OK;
        const media::PcmFormat& format = m_decoder->output_format();
        int err = m_decoder->decode(packet, [&](const uint8_t* data, int frames, int64_t start) {
            // Packets skipped as damaged since the last sample: this one follows a break.
            if (m_decoder->damaged_packets() != m_damagedPackets) {
                m_damagedPackets = m_decoder->damaged_packets();
                m_delivery.mark_discontinuity();
            }
            delivered = m_delivery.deliver(format, data, frames, start);
            return delivered == S_OK ? 0 : -1;
        });
        if (delivered != S_OK) return delivered;
        if (err < 0) {
            m_pSource->NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
            return E_FAIL;
        }
        return S_OK;
    }

    std::unique_ptr<media::AudioDecoder> m_decoder;
    media::PcmDelivery m_delivery;
    int64_t m_damagedPackets = 0;
};

}  // namespace

CWMAsfReader::CWMAsfReader(LPUNKNOWN pUnk, HRESULT*)
    : CMediaSource("WM ASF Reader", pUnk, CLSID_WMAsfReader) {}

CWMAsfReader::~CWMAsfReader() = default;

STDMETHODIMP CWMAsfReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CMediaSource::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CWMAsfReader::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
    if (!pszFileName) return E_POINTER;
    CAutoLock lock(&m_csFilter);
    if (Demuxer()) return E_UNEXPECTED;
    auto file = std::make_unique<media::FileByteSource>();
    std::string path = utf8_path(pszFileName);
    if (int error = file->open(path)) return open_error(error, path);
    HRESULT hr = OpenMedia(std::move(file));
    if (FAILED(hr)) return hr;
    if (std::strcmp(Demuxer()->format_name(), "asf") != 0) {
        CloseMedia();
        return VFW_E_INVALID_FILE_FORMAT;
    }
    m_fileName = pszFileName;
    return S_OK;
}

STDMETHODIMP CWMAsfReader::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    if (!ppszFileName) return E_POINTER;
    *ppszFileName = nullptr;
    CAutoLock lock(&m_csFilter);
    if (!Demuxer()) return E_FAIL;
    size_t bytes = (m_fileName.size() + 1) * sizeof(char16_t);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, m_fileName.c_str(), bytes);
    *ppszFileName = copy;
    if (pmt) {
        std::memset(pmt, 0, sizeof *pmt);
        pmt->majortype = MEDIATYPE_Stream;
        pmt->subtype = MEDIASUBTYPE_Asf;
        pmt->formattype = FORMAT_None;
    }
    return S_OK;
}

CMediaStreamPin* CWMAsfReader::CreateOutputPin(int streamIndex, int number, HRESULT* phr) {
    auto decoder = media::AudioDecoder::open(*Demuxer()->stream(streamIndex).codecpar, media::kTimeBase100ns);
    if (!decoder) {
        *phr = VFW_E_UNSUPPORTED_AUDIO;
        return nullptr;
    }
    std::u16string name = u"Raw Audio ";
    for (char c : std::to_string(number - 1)) name += char16_t(c);
    return new CAsfAudioPin(this, phr, name.c_str(), streamIndex, std::move(decoder));
}
