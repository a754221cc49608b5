#include "acquirer_filter.h"

#include <InfogleanAcquirers.h>

#include "acquirer_module.h"

CAcquirerFilter::CAcquirerFilter(const char* name, REFCLSID clsid)
    : CTransInPlaceFilter(name, nullptr, clsid, nullptr, false) {
    AcquirerModuleLock();
}

CAcquirerFilter::~CAcquirerFilter() { AcquirerModuleUnlock(); }

STDMETHODIMP CAcquirerFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IInfogleaner) return GetInterface(static_cast<IInfogleaner*>(this), ppv);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CAcquirerFilter::SetParameter(LONG kind, LPVOID value) {
    if (!value) return E_POINTER;
    if (kind == ACQPARAM_FILENAME) {
        m_fileName = static_cast<const char*>(value);
        return S_OK;
    }
    if (kind == ACQPARAM_DURATION) {
        m_durationSeconds = *static_cast<const LONG*>(value);
        return S_OK;
    }
    return E_INVALIDARG;
}

STDMETHODIMP CAcquirerFilter::GetRequirements(DWORD* pdwFlags) {
    if (!pdwFlags) return E_POINTER;
    *pdwFlags = ACQREQ_FILENAME | ACQREQ_DURATION;
    return S_OK;
}

HRESULT CAcquirerFilter::CheckInputType(const CMediaType* mt) {
    PcmInput input;
    return mt && ReadPcmInput(*mt, &input) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAcquirerFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    if (direction == PINDIR_INPUT) {
        if (!ReadPcmInput(*pmt, &m_input)) return VFW_E_TYPE_NOT_ACCEPTED;
        // A new connection: whatever the last one gathered is not this stream's.
        m_whole = false;
        m_reachedEnd = false;
    }
    return CTransInPlaceFilter::SetMediaType(direction, pmt);
}

void CAcquirerFilter::StartOver() {
    m_frames = 0;
    m_breaks = 0;
    m_statedDuration = -1;
    m_whole = true;
    m_reachedEnd = false;
    // A run starts at streaming and again at a segment from the beginning, usually with nothing
    // in between: the analysis is set up once, for the first buffer that arrives.
    m_runBegun = false;
}

HRESULT CAcquirerFilter::StartStreaming() {
    StartOver();
    return CTransInPlaceFilter::StartStreaming();
}

HRESULT CAcquirerFilter::Transform(IMediaSample* sample) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const int64_t frames = sample->GetActualDataLength() / m_input.bytesPerFrame();
    if (frames <= 0 || !m_whole) return S_OK;
    if (!m_runBegun) {
        BeginRun(m_input);
        m_runBegun = true;
    } else if (sample->IsDiscontinuity() == S_OK) {
        ++m_breaks;
    }
    m_frames += frames;
    Analyse(PcmBlock{m_input.kind, data, frames, m_input.channels});
    return S_OK;
}

REFERENCE_TIME CAcquirerFilter::UpstreamDuration() {
    IPin* upstream = m_pInput ? m_pInput->GetConnected() : nullptr;
    IMediaSeeking* seeking = nullptr;
    if (!upstream || FAILED(upstream->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))))
        return -1;
    LONGLONG duration = -1;
    GUID format{};
    // Only a length in time compares with what was delivered.
    if (FAILED(seeking->GetTimeFormat(&format)) || format != TIME_FORMAT_MEDIA_TIME ||
        FAILED(seeking->GetDuration(&duration)) || duration <= 0)
        duration = -1;
    seeking->Release();
    return duration;
}

HRESULT CAcquirerFilter::EndOfStream() {
    // Asked at the end: a source that had to guess the length knows it now.
    if (m_whole) m_statedDuration = UpstreamDuration();
    if (m_whole) m_reachedEnd = true;
    return CTransInPlaceFilter::EndOfStream();
}

HRESULT CAcquirerFilter::BeginFlush() {
    {
        // Samples are being thrown away: what comes next is whole again only from the beginning.
        CAutoLock lock(&m_csReceive);
        m_whole = false;
        m_reachedEnd = false;
    }
    return CTransInPlaceFilter::BeginFlush();
}

HRESULT CAcquirerFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    {
        CAutoLock lock(&m_csReceive);
        // The stream from its beginning starts over; from anywhere else it is no longer whole.
        if (tStart == 0)
            StartOver();
        else {
            m_whole = false;
            m_reachedEnd = false;
        }
    }
    return CTransInPlaceFilter::NewSegment(tStart, tStop, dRate);
}

STDMETHODIMP CAcquirerFilter::OnAcquisitionComplete() {
    CAutoLock lock(&m_csReceive);
    if (!m_reachedEnd) return S_FALSE;
    m_reachedEnd = false;
    if (m_fileName.empty()) return S_OK;

    CResultsWriter writer(m_clsid, m_fileName);
    if (!writer.Begin()) return E_FAIL;
    writer.WriteString(RESULT_DURATION_SECONDS,
                       FormatSeconds(m_input.sampleRate ? double(m_frames) / m_input.sampleRate : 0.0));
    writer.WriteNumber(RESULT_SAMPLE_RATE, DWORD(m_input.sampleRate));
    writer.WriteNumber(RESULT_CHANNELS, DWORD(m_input.channels));
    writer.WriteNumber(RESULT_BITS_PER_SAMPLE, DWORD(m_input.validBits));
    writer.WriteNumber(RESULT_DECODE_ERRORS, m_breaks);
    if (m_statedDuration > 0)
        writer.WriteString(RESULT_CONTAINER_DURATION_SECONDS, FormatSeconds(double(m_statedDuration) / 1e7));
    if (m_frames > 0) WriteResults(writer);
    return writer.Finish() ? S_OK : E_FAIL;
}
