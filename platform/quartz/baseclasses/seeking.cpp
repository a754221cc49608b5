#include <amfilter.h>
#include <ctlutil.h>
#include <uuids.h>

#include "quartz/baseclasses/media_time_seeking.h"

CPosPassThru::CPosPassThru(const char* pName, LPUNKNOWN pUnk, HRESULT*, IPin* pPin)
    : CUnknown(pName, pUnk), m_pPin(pPin) {}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppMS) {
    *ppMS = nullptr;
    IPin* peer = nullptr;
    if (FAILED(m_pPin->ConnectedTo(&peer)) || !peer) return E_NOTIMPL;
    HRESULT hr = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(ppMS));
    peer->Release();
    return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Each IMediaSeeking call is the peer's, when there is one.
#define PASS_TO_PEER(call)                      \
    IMediaSeeking* peer = nullptr;              \
    HRESULT hr = GetPeerSeeking(&peer);         \
    if (FAILED(hr)) return hr;                  \
    hr = peer->call;                            \
    peer->Release();                            \
    return hr

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* p) { PASS_TO_PEER(GetCapabilities(p)); }
STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* p) { PASS_TO_PEER(CheckCapabilities(p)); }
STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* p) { PASS_TO_PEER(IsFormatSupported(p)); }
STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* p) { PASS_TO_PEER(QueryPreferredFormat(p)); }
STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* p) { PASS_TO_PEER(GetTimeFormat(p)); }
STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* p) { PASS_TO_PEER(IsUsingTimeFormat(p)); }
STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* p) { PASS_TO_PEER(SetTimeFormat(p)); }
STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* p) { PASS_TO_PEER(GetDuration(p)); }
STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* p) { PASS_TO_PEER(GetStopPosition(p)); }
STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* p) { PASS_TO_PEER(GetCurrentPosition(p)); }
STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                             const GUID* pSourceFormat) {
    PASS_TO_PEER(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                        DWORD dwStopFlags) {
    PASS_TO_PEER(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    PASS_TO_PEER(GetPositions(pCurrent, pStop));
}
STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    PASS_TO_PEER(GetAvailable(pEarliest, pLatest));
}
STDMETHODIMP CPosPassThru::SetRate(double dRate) { PASS_TO_PEER(SetRate(dRate)); }
STDMETHODIMP CPosPassThru::GetRate(double* pdRate) { PASS_TO_PEER(GetRate(pdRate)); }
STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* p) { PASS_TO_PEER(GetPreroll(p)); }

#undef PASS_TO_PEER

CRendererPosPassThru::CRendererPosPassThru(const char* pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CPosPassThru(pName, pUnk, phr, pPin) {}

HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* pMediaSample) {
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = pMediaSample->GetTime(&start, &stop);
    if (FAILED(hr)) return hr;
    return RegisterMediaTime(start, hr == S_OK ? stop : start);
}

HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime) {
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = StartTime;
    m_EndMedia = EndTime;
    m_bHaveTime = true;
    m_bEOS = false;
    return S_OK;
}

HRESULT CRendererPosPassThru::ResetMediaTime() {
    CAutoLock lock(&m_PositionLock);
    m_bHaveTime = false;
    m_bEOS = false;
    return S_OK;
}

HRESULT CRendererPosPassThru::EOS() {
    CAutoLock lock(&m_PositionLock);
    m_bEOS = true;
    return S_OK;
}

void CRendererPosPassThru::SetSegmentStart(REFERENCE_TIME tStart) {
    CAutoLock lock(&m_PositionLock);
    m_SegmentStart = tStart;
}

STDMETHODIMP CRendererPosPassThru::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent) return E_POINTER;
    {
        CAutoLock lock(&m_PositionLock);
        if (m_bHaveTime) {
            *pCurrent = m_SegmentStart + (m_bEOS ? m_EndMedia : m_StartMedia);
            return S_OK;
        }
    }
    return CPosPassThru::GetCurrentPosition(pCurrent);
}

STDMETHODIMP CRendererPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                                DWORD dwStopFlags) {
    HRESULT hr = CPosPassThru::SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
    if (SUCCEEDED(hr) && pCurrent &&
        (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) {
        CAutoLock lock(&m_PositionLock);
        m_SegmentStart = *pCurrent;
        m_StartMedia = m_EndMedia = 0;
        m_bHaveTime = true;
        m_bEOS = false;
    }
    return hr;
}

CSourceSeeking::CSourceSeeking(const char* pName, LPUNKNOWN pUnk, HRESULT*, CCritSec* pLock)
    : CUnknown(pName, pUnk),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration),
      m_pLock(pLock) {}

STDMETHODIMP CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSourceSeeking::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    *pCapabilities = m_dwSeekingCaps;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::CheckCapabilities(DWORD* pCapabilities) {
    return platform::check_seeking_capabilities(pCapabilities, m_dwSeekingCaps);
}

STDMETHODIMP CSourceSeeking::IsFormatSupported(const GUID* pFormat) { return platform::is_media_time_format(pFormat); }

STDMETHODIMP CSourceSeeking::QueryPreferredFormat(GUID* pFormat) { return platform::get_media_time_format(pFormat); }

STDMETHODIMP CSourceSeeking::GetTimeFormat(GUID* pFormat) { return platform::get_media_time_format(pFormat); }

STDMETHODIMP CSourceSeeking::IsUsingTimeFormat(const GUID* pFormat) { return platform::is_media_time_format(pFormat); }

STDMETHODIMP CSourceSeeking::SetTimeFormat(const GUID* pFormat) {
    return platform::set_media_time_format(pFormat, E_INVALIDARG);
}

STDMETHODIMP CSourceSeeking::GetDuration(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pDuration = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetStopPosition(LONGLONG* pStop) {
    if (!pStop) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pCurrent = m_rtStart;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                               const GUID* pSourceFormat) {
    return platform::convert_media_time(pTarget, pTargetFormat, Source, pSourceFormat);
}

STDMETHODIMP CSourceSeeking::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                          DWORD dwStopFlags) {
    DWORD startBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if ((startBits && !pCurrent) || (stopBits && !pStop)) return E_POINTER;
    bool startChanged = false, stopChanged = false;
    {
        CAutoLock lock(m_pLock);
        if (startBits) {
            REFERENCE_TIME start = startBits == AM_SEEKING_RelativePositioning ? m_rtStart + *pCurrent : *pCurrent;
            if (start < 0) start = 0;
            m_rtStart = start;
            startChanged = true;
            if (dwCurrentFlags & AM_SEEKING_ReturnTime) *pCurrent = m_rtStart;
        }
        if (stopBits) {
            REFERENCE_TIME stop = stopBits == AM_SEEKING_RelativePositioning ? m_rtStop + *pStop : *pStop;
            if (stop > m_rtDuration) stop = m_rtDuration;
            stopChanged = stop != m_rtStop;
            m_rtStop = stop;
            if (dwStopFlags & AM_SEEKING_ReturnTime) *pStop = m_rtStop;
        }
    }
    HRESULT hr = S_OK;
    if (startChanged) hr = ChangeStart();
    if (SUCCEEDED(hr) && stopChanged) hr = ChangeStop();
    return hr;
}

STDMETHODIMP CSourceSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    CAutoLock lock(m_pLock);
    if (pCurrent) *pCurrent = m_rtStart;
    if (pStop) *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    CAutoLock lock(m_pLock);
    if (pEarliest) *pEarliest = 0;
    if (pLatest) *pLatest = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetRate(double dRate) {
    if (dRate <= 0.0) return E_INVALIDARG;
    {
        CAutoLock lock(m_pLock);
        m_dRateSeeking = dRate;
    }
    return ChangeRate();
}

STDMETHODIMP CSourceSeeking::GetRate(double* pdRate) {
    if (!pdRate) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pdRate = m_dRateSeeking;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetPreroll(LONGLONG* pllPreroll) {
    if (!pllPreroll) return E_POINTER;
    *pllPreroll = 0;
    return S_OK;
}
