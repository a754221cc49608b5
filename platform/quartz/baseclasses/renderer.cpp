#include <renbase.h>
#include <uuids.h>

#include <chrono>

CRendererInputPin::CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR pName)
    : CBaseInputPin("renderer input", pRenderer, &pRenderer->m_InterfaceLock, phr, pName), m_pRenderer(pRenderer) {}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* pSample) {
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    return m_pRenderer->Receive(pSample);
}

STDMETHODIMP CRendererInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_pRenderer->EndOfStream();
}

STDMETHODIMP CRendererInputPin::BeginFlush() {
    // Wake a waiting sample before taking any lock it might hold.
    m_pRenderer->BeginFlush();
    return CBaseInputPin::BeginFlush();
}

STDMETHODIMP CRendererInputPin::EndFlush() {
    m_pRenderer->EndFlush();
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CRendererInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pRenderer->NewSegment(tStart, tStop, dRate);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) {
    return m_pRenderer->CheckMediaType(pmt);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pRenderer->SetMediaType(pmt);
}

HRESULT CRendererInputPin::BreakConnect() {
    m_pRenderer->BreakConnect();
    return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pRenderer->CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CRendererInputPin::Active() { return S_OK; }
HRESULT CRendererInputPin::Inactive() { return CBaseInputPin::Inactive(); }

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, const char* pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_InterfaceLock, RenderClass) {
    m_pInputPin = new CRendererInputPin(this, phr, OLESTR("In"));
    m_pPosition = new CRendererPosPassThru("renderer seeking", GetOwner(), phr, static_cast<IPin*>(m_pInputPin));
    m_pPosition->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_pPositionUnk));
}

CBaseRenderer::~CBaseRenderer() {
    m_pPositionUnk->Release();
    delete m_pInputPin;
}

STDMETHODIMP CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) return m_pPositionUnk->QueryInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CBaseRenderer::GetPin(int n) { return n == 0 ? m_pInputPin : nullptr; }

CRendererInputPin* CBaseRenderer::InputPin() { return m_pInputPin; }

STDMETHODIMP CBaseRenderer::FindPin(LPCWSTR Id, IPin** ppPin) { return CBaseFilter::FindPin(Id, ppPin); }

void CBaseRenderer::WakeWaiters() { m_waitChanged.notify_all(); }

STDMETHODIMP CBaseRenderer::Stop() {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped) return S_OK;
    {
        std::lock_guard<std::mutex> guard(m_waitMutex);
        m_bAbort = true;
        m_State = State_Stopped;
        WakeWaiters();
    }
    m_pInputPin->Inactive();
    // The sample or end of stream in progress has given up by now.
    CAutoLock streaming(&m_RendererLock);
    HRESULT hr = S_OK;
    if (m_bStreaming) {
        m_bStreaming = false;
        hr = OnStopStreaming();
    }
    {
        std::lock_guard<std::mutex> guard(m_waitMutex);
        m_bEOS = m_bEOSDelivered = m_bHaveSample = m_bHaveLastStop = false;
    }
    return hr;
}

STDMETHODIMP CBaseRenderer::Pause() {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Paused) return S_OK;
    if (m_State == State_Stopped) {
        HRESULT hr = CBaseFilter::Pause();
        if (FAILED(hr)) return hr;
        std::lock_guard<std::mutex> guard(m_waitMutex);
        m_bAbort = false;
        m_bEOS = m_bEOSDelivered = m_bHaveSample = m_bHaveLastStop = false;
    }
    if (!m_bStreaming) {
        HRESULT hr = OnStartStreaming();
        if (FAILED(hr)) return hr;
        m_bStreaming = true;
    }
    std::lock_guard<std::mutex> guard(m_waitMutex);
    m_State = State_Paused;
    WakeWaiters();
    return S_OK;
}

STDMETHODIMP CBaseRenderer::Run(REFERENCE_TIME StartTime) {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    std::lock_guard<std::mutex> guard(m_waitMutex);
    m_tStart = StartTime;
    m_State = State_Running;
    WakeWaiters();
    return S_OK;
}

STDMETHODIMP CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE* State) {
    if (!State) return E_POINTER;
    std::unique_lock<std::mutex> guard(m_waitMutex);
    *State = m_State;
    if (m_State != State_Paused || !m_pInputPin->IsConnected()) return S_OK;
    auto cued = [this] { return m_bHaveSample || m_bEOS || m_State != State_Paused; };
    if (dwMSecs == INFINITE) {
        m_waitChanged.wait(guard, cued);
    } else {
        m_waitChanged.wait_for(guard, std::chrono::milliseconds(dwMSecs), cued);
    }
    *State = m_State;
    return cued() ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

bool CBaseRenderer::WaitForRenderTime(bool timed, REFERENCE_TIME tStart) {
    std::unique_lock<std::mutex> guard(m_waitMutex);
    for (;;) {
        if (m_bAbort || m_State == State_Stopped) return false;
        if (m_State == State_Paused) {
            m_waitChanged.wait(guard);
            continue;
        }
        IReferenceClock* clock = m_pClock;
        if (!timed || !clock) return true;
        REFERENCE_TIME now = 0;
        if (FAILED(clock->GetTime(&now))) return true;
        REFERENCE_TIME due = m_tStart + tStart;
        if (now >= due) return true;
        m_waitChanged.wait_for(guard, std::chrono::nanoseconds((due - now) * 100));
    }
}

HRESULT CBaseRenderer::Receive(IMediaSample* pMediaSample) {
    CAutoLock streaming(&m_RendererLock);
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hrTime = pMediaSample->GetTime(&start, &stop);
    bool timed = SUCCEEDED(hrTime);
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(m_waitMutex);
        if (m_bEOS) return VFW_E_SAMPLE_REJECTED_EOS;
        if (m_bAbort) return S_FALSE;
        first = !m_bHaveSample;
        m_bHaveSample = true;
        WakeWaiters();
    }
    if (first) OnReceiveFirstSample(pMediaSample);
    if (!WaitForRenderTime(timed, start)) return m_pInputPin->IsFlushing() ? S_FALSE : VFW_E_WRONG_STATE;
    if (timed) {
        m_pPosition->RegisterMediaTime(start, hrTime == S_OK ? stop : start);
        std::lock_guard<std::mutex> guard(m_waitMutex);
        if (hrTime == S_OK) {
            m_tLastStop = stop;
            m_bHaveLastStop = true;
        }
    }
    HRESULT hr = DoRenderSample(pMediaSample);
    if (FAILED(hr)) {
        m_pInputPin->SetRunTimeError();
        NotifyEvent(EC_ERRORABORT, hr, 0);
    }
    return hr;
}

void CBaseRenderer::SendEndOfStream() {
    {
        std::lock_guard<std::mutex> guard(m_waitMutex);
        if (m_bEOSDelivered) return;
        m_bEOSDelivered = true;
    }
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

HRESULT CBaseRenderer::EndOfStream() {
    CAutoLock streaming(&m_RendererLock);
    bool timed = false;
    REFERENCE_TIME lastStop = 0;
    {
        std::lock_guard<std::mutex> guard(m_waitMutex);
        if (m_bEOS || m_bAbort) return S_OK;
        m_bEOS = true;
        m_bHaveSample = true;
        timed = m_bHaveLastStop;
        lastStop = m_tLastStop;
        WakeWaiters();
    }
    m_pPosition->EOS();
    // The stream ends when its last sample has been presented to its end.
    if (WaitForRenderTime(timed, lastStop)) SendEndOfStream();
    return S_OK;
}

HRESULT CBaseRenderer::BeginFlush() {
    std::lock_guard<std::mutex> guard(m_waitMutex);
    m_bAbort = true;
    WakeWaiters();
    return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
    CAutoLock streaming(&m_RendererLock);
    std::lock_guard<std::mutex> guard(m_waitMutex);
    m_bAbort = false;
    m_bEOS = m_bEOSDelivered = m_bHaveLastStop = false;
    // Paused after a flush, the renderer waits for a new sample to be cued.
    m_bHaveSample = false;
    return S_OK;
}

HRESULT CBaseRenderer::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME, double) {
    m_pPosition->SetSegmentStart(tStart);
    return S_OK;
}

HRESULT CBaseRenderer::SetMediaType(const CMediaType*) { return S_OK; }
HRESULT CBaseRenderer::BreakConnect() { return S_OK; }
HRESULT CBaseRenderer::CompleteConnect(IPin*) { return S_OK; }
HRESULT CBaseRenderer::OnStartStreaming() { return S_OK; }
HRESULT CBaseRenderer::OnStopStreaming() { return S_OK; }
void CBaseRenderer::OnReceiveFirstSample(IMediaSample*) {}
