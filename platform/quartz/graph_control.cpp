// The graph's run state: every change goes to the filters downstream first, so a renderer is
// ready before data reaches it and has stopped waiting before its source stops.
#include <uuids.h>

#include "quartz/filter_graph.h"

namespace platform {
namespace {

// Moves the whole graph between stopped, paused and running under m_lock, and keeps the clock and
// the start time that tie stream time to it. A start from stopped always passes through Pause,
// which settles the clock and resets the completion count before any filter is touched. If a
// filter fails on the way, Pause and Run stop the whole graph again. DownstreamFirst hands out
// held filters, so each walk ends by releasing them.
void release_all(std::vector<IBaseFilter*>& filters) {
    for (IBaseFilter* f : filters) f->Release();
    filters.clear();
}

REFERENCE_TIME clock_now(IReferenceClock* clock) {
    REFERENCE_TIME now = 0;
    if (clock) clock->GetTime(&now);
    return now;
}

}  // namespace

STDMETHODIMP CFilterGraph::GetClassID(CLSID* pClassID) {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_FilterGraph;
    return S_OK;
}

// The renderers are counted before m_eventMutex is taken, so Notify is not held up by the count.
void CFilterGraph::ResetCompletion() {
    int renderers = CountRenderers();
    std::lock_guard<std::mutex> guard(m_eventMutex);
    m_completed = 0;
    m_renderers = renderers;
}

HRESULT CFilterGraph::PauseFilters() {
    std::vector<IBaseFilter*> order = DownstreamFirst();
    HRESULT hr = S_OK;
    for (IBaseFilter* f : order) {
        hr = f->Pause();
        if (FAILED(hr)) break;
    }
    release_all(order);
    return hr;
}

HRESULT CFilterGraph::RunFilters(REFERENCE_TIME tStart) {
    std::vector<IBaseFilter*> order = DownstreamFirst();
    HRESULT hr = S_OK;
    for (IBaseFilter* f : order) {
        hr = f->Run(tStart);
        if (FAILED(hr)) break;
    }
    release_all(order);
    return hr;
}

STDMETHODIMP CFilterGraph::Pause() {
    CAutoLock lock(&m_lock);
    if (m_state == State_Paused) return S_OK;
    if (m_state == State_Stopped) {
        if (!m_clockChosen && !m_pClock) {
            HRESULT hr = SetDefaultSyncSource();
            if (FAILED(hr)) return hr;
            // Picking the default must not count as the application's own choice.
            m_clockChosen = false;
        }
        ResetCompletion();
        m_tPausedStream = 0;
    } else {
        // Remembers how far the stream got: with the clock at 90,000,000 and m_tStart at
        // 50,000,000 it is 40,000,000, or 4 s. Run() subtracts this from the clock when it
        // resumes, so a clock at 200,000,000 gives a start time of 160,000,000.
        m_tPausedStream = m_pClock ? clock_now(m_pClock) - m_tStart : 0;
    }
    HRESULT hr = PauseFilters();
    if (FAILED(hr)) {
        // Filters earlier in the order may already be paused, so all of them are stopped.
        Stop();
        return hr;
    }
    m_state = State_Paused;
    return S_OK;
}

STDMETHODIMP CFilterGraph::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(&m_lock);
    if (m_state == State_Running) return S_OK;
    if (m_state == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    m_tStart = tStart;
    HRESULT hr = RunFilters(tStart);
    if (FAILED(hr)) {
        Stop();
        return hr;
    }
    m_state = State_Running;
    return S_OK;
}

STDMETHODIMP CFilterGraph::Run() {
    CAutoLock lock(&m_lock);
    if (m_state == State_Running) return S_OK;
    if (m_state == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    // Stream time goes on from where the pause left it.
    return Run(m_pClock ? clock_now(m_pClock) - m_tPausedStream : 0);
}

STDMETHODIMP CFilterGraph::Stop() {
    CAutoLock lock(&m_lock);
    std::vector<IBaseFilter*> order = DownstreamFirst();
    HRESULT hr = S_OK;
    for (IBaseFilter* f : order) {
        HRESULT hrFilter = f->Stop();
        // A filter that fails does not end the walk; the others still have to stop, and the first
        // error is the one returned.
        if (FAILED(hrFilter) && SUCCEEDED(hr)) hr = hrFilter;
    }
    release_all(order);
    m_state = State_Stopped;
    m_tPausedStream = 0;
    ResetCompletion();
    return hr;
}

STDMETHODIMP CFilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
    if (!State) return E_POINTER;
    CAutoLock lock(&m_lock);
    HRESULT result = S_OK;
    for (const Member& m : m_members) {
        FILTER_STATE filterState;
        // The time-out is given to each filter in turn, not shared between them. One filter still
        // in transition makes the whole answer VFW_S_STATE_INTERMEDIATE.
        HRESULT hr = m.filter->GetState(dwMilliSecsTimeout, &filterState);
        if (FAILED(hr)) return hr;
        if (hr == VFW_S_STATE_INTERMEDIATE) result = hr;
    }
    *State = m_state;
    return result;
}

STDMETHODIMP CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
    if (!pfs) return E_POINTER;
    FILTER_STATE state;
    // A time-out of -1 becomes 0xFFFFFFFF, which is INFINITE.
    HRESULT hr = GetState(static_cast<DWORD>(msTimeout), &state);
    *pfs = state;
    return hr;
}

STDMETHODIMP CFilterGraph::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(&m_lock);
    // The new clock is held before the old one is released, so setting the same clock again cannot
    // destroy it.
    if (pClock) pClock->AddRef();
    if (m_pClock) m_pClock->Release();
    m_pClock = pClock;
    m_clockChosen = true;
    for (const Member& m : m_members) m.filter->SetSyncSource(pClock);
    return S_OK;
}

STDMETHODIMP CFilterGraph::GetSyncSource(IReferenceClock** pClock) {
    if (!pClock) return E_POINTER;
    CAutoLock lock(&m_lock);
    *pClock = m_pClock;
    if (m_pClock) m_pClock->AddRef();
    return m_pClock ? S_OK : S_FALSE;
}

STDMETHODIMP CFilterGraph::RenderFile(BSTR strFilename) { return RenderFile(strFilename, nullptr); }
STDMETHODIMP CFilterGraph::AddSourceFilter(BSTR, IDispatch**) { return E_NOTIMPL; }
STDMETHODIMP CFilterGraph::get_FilterCollection(IDispatch**) { return E_NOTIMPL; }
STDMETHODIMP CFilterGraph::get_RegFilterCollection(IDispatch**) { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::StopWhenReady() {
    CAutoLock lock(&m_lock);
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
    FILTER_STATE state;
    // Waits until the filters have finished pausing, so that the stop does not cut the transition
    // short.
    GetState(static_cast<DWORD>(INFINITE), &state);
    return Stop();
}

}  // namespace platform
