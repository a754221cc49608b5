// Position and seeking of the whole graph, through its renderers: the duration comes from upstream
// of them, the current position is the stream they have rendered. IMediaPosition is the same in
// seconds.
#include <uuids.h>

#include "quartz/baseclasses/media_time_seeking.h"
#include "quartz/filter_graph.h"

namespace platform {
namespace {

// Answers position questions by asking each renderer that offers IMediaSeeking and merging the
// replies: the longest duration, the smallest position, the capabilities they share, and the first
// stop time or rate that succeeds. Without such a renderer those queries give E_NOTIMPL.
// RendererSeeking hands out held interfaces, which are released once the loop is done. The
// IMediaPosition methods convert between seconds and 100 ns units and call their IMediaSeeking
// counterparts, so seeks from either interface end in SetPositions.
constexpr double kUnitsPerSecond = 10000000.0;

void release_all(std::vector<IMediaSeeking*>& all) {
    for (IMediaSeeking* s : all) s->Release();
    all.clear();
}

}  // namespace

STDMETHODIMP CFilterGraph::GetDuration(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    CAutoLock lock(&m_lock);
    std::vector<IMediaSeeking*> renderers = RendererSeeking();
    HRESULT result = E_NOTIMPL;
    for (IMediaSeeking* s : renderers) {
        LONGLONG duration = 0;
        // While the result is still a failure the caller's value has not been set, so the first
        // success is taken without comparing. Renderers reporting 300,000,000 and 500,000,000 give
        // 500,000,000; one that fails is passed over.
        if (SUCCEEDED(s->GetDuration(&duration)) && (FAILED(result) || duration > *pDuration)) {
            *pDuration = duration;
            result = S_OK;
        }
    }
    release_all(renderers);
    return result;
}

STDMETHODIMP CFilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent) return E_POINTER;
    CAutoLock lock(&m_lock);
    std::vector<IMediaSeeking*> renderers = RendererSeeking();
    HRESULT result = E_NOTIMPL;
    // The stream is where its slowest renderer is.
    for (IMediaSeeking* s : renderers) {
        LONGLONG position = 0;
        // Positions of 40,000,000 and 38,000,000 give 38,000,000. As in GetDuration, the first
        // success is taken without a comparison.
        if (SUCCEEDED(s->GetCurrentPosition(&position)) && (FAILED(result) || position < *pCurrent)) {
            *pCurrent = position;
            result = S_OK;
        }
    }
    release_all(renderers);
    return result;
}

STDMETHODIMP CFilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                        DWORD dwStopFlags) {
    CAutoLock lock(&m_lock);
    std::vector<IMediaSeeking*> renderers = RendererSeeking();
    // Nothing to release here, and the graph's state has not been touched yet.
    if (renderers.empty()) return E_NOTIMPL;
    // A running graph pauses for the seek and runs again with the new segment at stream time 0.
    FILTER_STATE was = m_state;
    if (was == State_Running) {
        PauseFilters();
        m_state = State_Paused;
    }
    HRESULT result = E_NOTIMPL;
    for (IMediaSeeking* s : renderers) {
        LONGLONG current = pCurrent ? *pCurrent : 0, stop = pStop ? *pStop : 0;
        // The renderer works on local copies, so what it writes back reaches the caller only
        // through the ReturnTime checks below.
        HRESULT hr = s->SetPositions(pCurrent ? &current : nullptr, dwCurrentFlags, pStop ? &stop : nullptr,
                                     dwStopFlags);
        // The first renderer that succeeds decides the result and the times reported. Later ones
        // are still told to seek, but their outcome does not change the answer.
        if (SUCCEEDED(hr) && FAILED(result)) {
            result = hr;
            if (pCurrent && (dwCurrentFlags & AM_SEEKING_ReturnTime)) *pCurrent = current;
            if (pStop && (dwStopFlags & AM_SEEKING_ReturnTime)) *pStop = stop;
        }
    }
    release_all(renderers);
    // After a move the renderers reach the end anew. Without the reset, a count already at 2 of 2
    // would go to 3 and Notify would drop the new EC_COMPLETE. Clearing the paused stream time
    // makes the next run start at stream time 0.
    if ((dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning) {
        ResetCompletion();
        m_tPausedStream = 0;
    }
    if (was == State_Running) {
        REFERENCE_TIME now = 0;
        if (m_pClock) m_pClock->GetTime(&now);
        // After a move m_tPausedStream is 0, so a clock at 70,000,000 gives a start time of
        // 70,000,000. Without a clock the start time is 0.
        m_tStart = m_pClock ? now - m_tPausedStream : 0;
        RunFilters(m_tStart);
        m_state = State_Running;
    }
    return result;
}

STDMETHODIMP CFilterGraph::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    CAutoLock lock(&m_lock);
    std::vector<IMediaSeeking*> renderers = RendererSeeking();
    HRESULT result = E_NOTIMPL;
    // Starts with all bits set so that each reply can only clear some: 0x17 and 0x13 leave 0x13.
    // If no renderer answers, the caller gets 0 instead of this mask.
    DWORD all = ~0u;
    for (IMediaSeeking* s : renderers) {
        DWORD caps = 0;
        if (SUCCEEDED(s->GetCapabilities(&caps))) {
            all &= caps;
            result = S_OK;
        }
    }
    release_all(renderers);
    *pCapabilities = SUCCEEDED(result) ? all : 0;
    return result;
}

STDMETHODIMP CFilterGraph::CheckCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    DWORD have = 0;
    HRESULT hr = GetCapabilities(&have);
    if (FAILED(hr)) return hr;
    return check_seeking_capabilities(pCapabilities, have);
}

// These format methods use shared helpers and keep no state in the graph, so being supported and
// being in use are the same test.
STDMETHODIMP CFilterGraph::IsFormatSupported(const GUID* pFormat) { return is_media_time_format(pFormat); }
STDMETHODIMP CFilterGraph::QueryPreferredFormat(GUID* pFormat) { return get_media_time_format(pFormat); }
STDMETHODIMP CFilterGraph::GetTimeFormat(GUID* pFormat) { return get_media_time_format(pFormat); }
STDMETHODIMP CFilterGraph::IsUsingTimeFormat(const GUID* pFormat) { return is_media_time_format(pFormat); }
STDMETHODIMP CFilterGraph::SetTimeFormat(const GUID* pFormat) { return set_media_time_format(pFormat, E_NOTIMPL); }

STDMETHODIMP CFilterGraph::GetStopPosition(LONGLONG* pStop) {
    if (!pStop) return E_POINTER;
    CAutoLock lock(&m_lock);
    std::vector<IMediaSeeking*> renderers = RendererSeeking();
    HRESULT result = E_NOTIMPL;
    for (IMediaSeeking* s : renderers) {
        // The first renderer that succeeds supplies the stop time and the rest are not asked. If
        // all fail, the last error is returned.
        if (FAILED(result)) result = s->GetStopPosition(pStop);
    }
    release_all(renderers);
    return result;
}

STDMETHODIMP CFilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                             const GUID* pSourceFormat) {
    return convert_media_time(pTarget, pTargetFormat, Source, pSourceFormat);
}

STDMETHODIMP CFilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    HRESULT hr = S_OK;
    if (pCurrent) hr = GetCurrentPosition(pCurrent);
    // A failure to get the current position ends the call before the stop position is asked for.
    if (SUCCEEDED(hr) && pStop) hr = GetStopPosition(pStop);
    return hr;
}

STDMETHODIMP CFilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    if (pEarliest) *pEarliest = 0;
    // The whole stream counts as available, from 0 up to the duration. The duration is asked for
    // only when the caller wants the latest time.
    if (pLatest) return GetDuration(pLatest);
    return S_OK;
}

STDMETHODIMP CFilterGraph::SetRate(double dRate) {
    CAutoLock lock(&m_lock);
    std::vector<IMediaSeeking*> renderers = RendererSeeking();
    HRESULT result = E_NOTIMPL;
    for (IMediaSeeking* s : renderers) {
        HRESULT hr = s->SetRate(dRate);
        // Every renderer gets the new rate, even after one has succeeded. One success is enough
        // for the call to succeed; otherwise the last error is returned.
        if (FAILED(result)) result = hr;
    }
    release_all(renderers);
    return result;
}

STDMETHODIMP CFilterGraph::GetRate(double* pdRate) {
    if (!pdRate) return E_POINTER;
    CAutoLock lock(&m_lock);
    std::vector<IMediaSeeking*> renderers = RendererSeeking();
    HRESULT result = E_NOTIMPL;
    for (IMediaSeeking* s : renderers) {
        if (FAILED(result)) result = s->GetRate(pdRate);
    }
    release_all(renderers);
    return result;
}

STDMETHODIMP CFilterGraph::GetPreroll(LONGLONG* pllPreroll) {
    if (!pllPreroll) return E_POINTER;
    *pllPreroll = 0;
    return S_OK;
}

STDMETHODIMP CFilterGraph::get_Duration(REFTIME* plength) {
    if (!plength) return E_POINTER;
    LONGLONG duration = 0;
    HRESULT hr = GetDuration(&duration);
    // A duration of 25,000,000 units gives 2.5 s. On failure the caller's value is left as it was.
    if (SUCCEEDED(hr)) *plength = static_cast<double>(duration) / kUnitsPerSecond;
    return hr;
}

STDMETHODIMP CFilterGraph::put_CurrentPosition(REFTIME llTime) {
    // The cast cuts towards zero, so half a unit is added away from zero first to round to the
    // nearest: 1.6 units become 2.1 and then 2, and -1.6 become -2.1 and then -2.
    LONGLONG position = static_cast<LONGLONG>(llTime * kUnitsPerSecond + (llTime >= 0 ? 0.5 : -0.5));
    return SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

STDMETHODIMP CFilterGraph::get_CurrentPosition(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    LONGLONG position = 0;
    HRESULT hr = GetCurrentPosition(&position);
    if (SUCCEEDED(hr)) *pllTime = static_cast<double>(position) / kUnitsPerSecond;
    return hr;
}

STDMETHODIMP CFilterGraph::get_StopTime(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    LONGLONG stop = 0;
    HRESULT hr = GetStopPosition(&stop);
    if (SUCCEEDED(hr)) *pllTime = static_cast<double>(stop) / kUnitsPerSecond;
    return hr;
}

STDMETHODIMP CFilterGraph::put_StopTime(REFTIME llTime) {
    LONGLONG stop = static_cast<LONGLONG>(llTime * kUnitsPerSecond + 0.5);
    // The current position is passed as null with no positioning, so SetPositions leaves the
    // completion count and the paused stream time alone.
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning);
}

STDMETHODIMP CFilterGraph::get_PrerollTime(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    *pllTime = 0.0;
    return S_OK;
}

STDMETHODIMP CFilterGraph::put_PrerollTime(REFTIME) { return E_NOTIMPL; }
STDMETHODIMP CFilterGraph::put_Rate(double dRate) { return SetRate(dRate); }
STDMETHODIMP CFilterGraph::get_Rate(double* pdRate) { return GetRate(pdRate); }

STDMETHODIMP CFilterGraph::CanSeekForward(LONG* pCanSeekForward) {
    if (!pCanSeekForward) return E_POINTER;
    DWORD caps = 0;
    // The result can be ignored because GetCapabilities stores 0 when it fails, so a graph without
    // seekable renderers answers S_OK and false. True is -1, as automation expects.
    GetCapabilities(&caps);
    *pCanSeekForward = (caps & AM_SEEKING_CanSeekForwards) ? -1 : 0;
    return S_OK;
}

STDMETHODIMP CFilterGraph::CanSeekBackward(LONG* pCanSeekBackward) {
    if (!pCanSeekBackward) return E_POINTER;
    DWORD caps = 0;
    GetCapabilities(&caps);
    *pCanSeekBackward = (caps & AM_SEEKING_CanSeekBackwards) ? -1 : 0;
    return S_OK;
}

}  // namespace platform
