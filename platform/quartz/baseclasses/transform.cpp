/*
 * Connects one input pin to one output pin through a filter that turns an incoming sample into a
 * new outgoing one. The pins run the base classes' connection and streaming protocol and pass its
 * steps on to the filter, whose default hooks a derived class overrides. A sample enters at the
 * input pin's Receive, gets an output buffer in InitializeOutputSample, is filled by Transform and
 * leaves through the output pin's Deliver. State changes and flushes run under m_csFilter, samples
 * and end of stream under m_csReceive. Stop takes both in that order, so streaming code must not
 * wait for m_csFilter while it holds m_csReceive.
 */
#include <ctlutil.h>
#include <transfrm.h>

CTransformInputPin::CTransformInputPin(const char* pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                       LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mtIn) {
    HRESULT hr = m_pTransformFilter->CheckInputType(mtIn);
    // S_FALSE also means "no" here, so a plain FAILED test would let a refused type through.
    if (hr != S_OK) return hr;
    // A reconnection of the input must still suit a connected output.
    if (m_pTransformFilter->m_pOutput && m_pTransformFilter->m_pOutput->IsConnected()) {
        return m_pTransformFilter->CheckTransform(mtIn, &m_pTransformFilter->m_pOutput->CurrentMediaType());
    }
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt) {
    HRESULT hr = CBasePin::SetMediaType(mt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

STDMETHODIMP CTransformInputPin::Receive(IMediaSample* pSample) {
    // Held through Transform and Deliver, so samples are handled one at a time and Stop can wait
    // for the last one by taking the same lock.
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // The base class answers S_FALSE, a success code, while flushing; testing for S_OK keeps such
    // a sample away from the filter.
    if (hr != S_OK) return hr;
    return m_pTransformFilter->Receive(pSample);
}

STDMETHODIMP CTransformInputPin::EndOfStream() {
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_pTransformFilter->EndOfStream();
}

STDMETHODIMP CTransformInputPin::BeginFlush() {
    // m_csReceive is left alone: a Receive blocked downstream holds it, and waiting here would
    // hold back the very flush that is to free it.
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    // The input is marked as flushing first, so new samples are turned away before downstream
    // starts to discard. EndFlush goes the other way round and reopens the input last.
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush() {
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

CTransformOutputPin::CTransformOutputPin(const char* pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                         LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

CTransformOutputPin::~CTransformOutputPin() {
    if (m_pPosition) m_pPosition->Release();
}

// Seeking is passed upstream through a helper made on first request and aggregated by this pin.
// Its non-delegating IUnknown is what m_pPosition keeps until the destructor: a delegating
// reference would count on the pin itself and keep it alive forever.
STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) {
        if (!m_pPosition) {
            HRESULT hr = S_OK;
            auto* pass = new CPosPassThru("transform seeking", static_cast<IPin*>(this), &hr,
                                          static_cast<IPin*>(m_pTransformFilter->InputPin()));
            pass->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_pPosition));
        }
        return m_pPosition->QueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
    // The output's types are judged against the input's current one, so the input has to be
    // connected first.
    if (!m_pTransformFilter->InputPin()->IsConnected()) return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mtOut) {
    if (!m_pTransformFilter->InputPin()->IsConnected()) return E_INVALIDARG;
    return m_pTransformFilter->CheckTransform(&m_pTransformFilter->InputPin()->CurrentMediaType(), mtOut);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBasePin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (!m_pTransformFilter->InputPin()->IsConnected()) return E_UNEXPECTED;
    return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

CTransformFilter::CTransformFilter(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
    delete m_pInput;
    delete m_pOutput;
}

CBasePin* CTransformFilter::GetPin(int n) {
    // Both pins are made together, so a set m_pInput implies a set m_pOutput. A derived class with
    // pin classes of its own has to create them before it calls this.
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput = new CTransformInputPin("transform input", this, &hr, OLESTR("In"));
        m_pOutput = new CTransformOutputPin("transform output", this, &hr, OLESTR("Out"));
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

STDMETHODIMP CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (!Id || !ppPin) return E_POINTER;
    GetPin(0);
    return CBaseFilter::FindPin(Id, ppPin);
}

STDMETHODIMP CTransformFilter::Stop() {
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped) return S_OK;
    // Pause starts streaming only with both pins connected, so in this case there is none to stop.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
        return S_OK;
    }
    // New samples are refused from here on; then wait for the one in progress.
    m_pInput->Inactive();
    CAutoLock receiving(&m_csReceive);
    m_pOutput->Inactive();
    HRESULT hr = StopStreaming();
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
    return hr;
}

STDMETHODIMP CTransformFilter::Pause() {
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Paused) return S_OK;
    GetPin(0);
    // Coming from the running state, streaming is already under way and the base class only has to
    // change the state. If StartStreaming fails, the filter stays stopped.
    if (m_State == State_Stopped) {
        m_bEOSDelivered = FALSE;
        if (m_pInput->IsConnected() && m_pOutput->IsConnected()) {
            HRESULT hr = StartStreaming();
            if (FAILED(hr)) return hr;
        } else if (m_pInput->IsConnected() && !m_pOutput->IsConnected()) {
            // Nothing downstream will ever want data: the stream is over as soon as it starts.
            m_bEOSDelivered = TRUE;
        }
    }
    return CBaseFilter::Pause();
}

HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }
// These defaults accept whatever they are asked, so a derived class overrides just the hooks it
// needs.
HRESULT CTransformFilter::StartStreaming() { return S_OK; }
HRESULT CTransformFilter::StopStreaming() { return S_OK; }
HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION) { return S_OK; }
HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }
HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }

// Gets an output buffer and copies the input's times and flags to it. On success the caller owns
// one reference; on failure *ppOutSample is null.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
    *ppOutSample = nullptr;
    IMediaSample* out = nullptr;
    // A sample dropped by Transform leaves a gap, which is reported both to the allocator here and
    // downstream as a discontinuity below.
    DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (pSample->IsSyncPoint() != S_OK) flags |= AM_GBF_NOTASYNCPOINT;
    REFERENCE_TIME start = 0, end = 0;
    bool timed = SUCCEEDED(pSample->GetTime(&start, &end));
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, timed ? &start : nullptr, timed ? &end : nullptr, flags);
    if (FAILED(hr)) return hr;
    if (timed) out->SetTime(&start, &end);
    LONGLONG mstart = 0, mend = 0;
    if (pSample->GetMediaTime(&mstart, &mend) == S_OK) out->SetMediaTime(&mstart, &mend);
    out->SetSyncPoint(pSample->IsSyncPoint() == S_OK);
    out->SetDiscontinuity(pSample->IsDiscontinuity() == S_OK || m_bSampleSkipped);
    out->SetPreroll(pSample->IsPreroll() == S_OK);
    *ppOutSample = out;
    return S_OK;
}

// Marks the input as failed, so later samples are refused, and tells the graph why the stream
// ended.
void CTransformFilter::AbortStream(HRESULT hr) {
    m_pInput->SetRunTimeError();
    NotifyEvent(EC_ERRORABORT, hr, 0);
}

// Transform has three outcomes: S_OK delivers, another success code drops the sample quietly, a
// failure aborts the stream. If A gives S_OK, B gives S_FALSE and C gives S_OK, then A and C are
// delivered, C is marked as a discontinuity, and upstream sees S_OK for B.
HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
    IMediaSample* out = nullptr;
    HRESULT hr = InitializeOutputSample(pSample, &out);
    if (FAILED(hr)) return hr;
    hr = Transform(pSample, out);
    if (FAILED(hr)) {
        AbortStream(hr);
    } else if (hr == S_OK) {
        m_bSampleSkipped = FALSE;
        hr = m_pOutput->Deliver(out);
    } else {
        m_bSampleSkipped = TRUE;
        hr = S_OK;
    }
    // Delivering does not use up this reference, so it is dropped on all three paths.
    out->Release();
    return hr;
}

HRESULT CTransformFilter::EndOfStream() {
    // A repeated end of stream is swallowed until EndFlush, Stop or a Pause from the stopped state
    // clears the flag.
    if (m_bEOSDelivered) return S_OK;
    m_bEOSDelivered = TRUE;
    return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush() { return m_pOutput->DeliverBeginFlush(); }

HRESULT CTransformFilter::EndFlush() {
    m_bEOSDelivered = FALSE;
    return m_pOutput->DeliverEndFlush();
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (m_pOutput->IsConnected()) return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}
