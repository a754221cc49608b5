// The host window, its graph, media control, position and events.
#include "graph/Graph.h"

namespace {

constexpr UINT_PTR kPositionTimerId = 1;
constexpr UINT kPositionTimerPeriodMs = 1000;

template <class Interface>
void ReleaseInterface(Interface*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

}  // namespace

CGraph::CGraph() {
    LPCSTR className = AfxRegisterWndClass(CS_NOCLOSE | CS_HREDRAW | CS_VREDRAW, nullptr, nullptr, nullptr);
    // WS_POPUP alone: the window is never visible; it only receives messages.
    if (!CreateEx(WS_EX_TOPMOST, className, nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr)) return;
    m_uGraphNotifyMsg = RegisterWindowMessageA("WM_DS_EVENT_NOTIFICATION");
    CreateGraph();
}

CGraph::~CGraph() {
    if (m_pbDestroyedDuringDispatch) *m_pbDestroyedDuringDispatch = true;
    DestroyGraph();
}

void CGraph::CreateGraph() {
    if (m_pGraph) return;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_pGraph))))
        m_pGraph = nullptr;
}

void CGraph::DestroyGraph() {
    if (!m_pGraph) return;
    ClearGraph();
    ReleaseInterface(m_pMediaControl);
    ReleaseInterface(m_pMediaPosition);
    ReleaseInterface(m_pGraph);
}

void CGraph::SetCallback(GRAPHNOTIFYPROC pfnNotify, LONG_PTR user) {
    m_pfnNotify = pfnNotify;
    m_pNotifyUser = user;
}

bool CGraph::InitInterfaces() {
    if (!m_pGraph) return true;
    if (!m_pMediaControl &&
        FAILED(m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl))))
        m_pMediaControl = nullptr;
    if (!m_pMediaPosition &&
        FAILED(m_pGraph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&m_pMediaPosition))))
        m_pMediaPosition = nullptr;
    IMediaEventEx* pEvents = nullptr;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&pEvents))) && pEvents) {
        pEvents->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hWnd), static_cast<LONG>(m_uGraphNotifyMsg), 0);
        pEvents->Release();
    }
    return true;
}

bool CGraph::Run() {
    if (!m_pGraph || !m_pMediaControl) return false;
    if (FAILED(m_pMediaControl->Run())) return false;
    // Timer 1 again replaces a running one, so a second Run leaves one timer.
    m_uTimerID = SetTimer(kPositionTimerId, kPositionTimerPeriodMs, nullptr);
    return true;
}

bool CGraph::Stop() {
    bool stopped = false;
    if (m_pGraph && m_pMediaControl) stopped = m_pMediaControl->Stop() == S_OK;
    if (m_uTimerID) {
        KillTimer(m_uTimerID);
        m_uTimerID = 0;
    }
    return stopped;
}

bool CGraph::GetDuration(double* pdSeconds) {
    if (!m_pGraph || !m_pMediaPosition) return false;
    return SUCCEEDED(m_pMediaPosition->get_Duration(pdSeconds));
}

bool CGraph::GetCurrentPosition(double* pdSeconds) {
    if (!m_pGraph || !m_pMediaPosition) return false;
    return SUCCEEDED(m_pMediaPosition->get_CurrentPosition(pdSeconds));
}

bool CGraph::SetCurrentPosition(double dSeconds) {
    if (!m_pGraph || !m_pMediaPosition) return false;
    return SUCCEEDED(m_pMediaPosition->put_CurrentPosition(dSeconds));
}

void CGraph::SetSyncSource(IReferenceClock* pClock) {
    if (!m_pGraph) return;
    IMediaFilter* pMediaFilter = nullptr;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter))) &&
        pMediaFilter) {
        pMediaFilter->SetSyncSource(pClock);
        pMediaFilter->Release();
    }
}

bool CGraph::ClearGraph() {
    Stop();
    if (!m_pGraph) return true;
    DiscardQueuedEvents();
    IEnumFilters* pEnum = nullptr;
    if (FAILED(m_pGraph->EnumFilters(&pEnum)) || !pEnum) return false;
    // The enumeration starts over after every removal, since removing changes what it walks. A
    // filter the graph will not give up would come back first forever: that ends the walk.
    bool emptied = true;
    IBaseFilter* pPrevious = nullptr;
    for (;;) {
        pEnum->Reset();
        IBaseFilter* pFilter = nullptr;
        if (pEnum->Next(1, &pFilter, nullptr) != S_OK) break;
        bool removed = pFilter != pPrevious && SUCCEEDED(m_pGraph->RemoveFilter(pFilter));
        if (pPrevious) pPrevious->Release();
        pPrevious = pFilter;
        if (!removed) {
            emptied = false;
            break;
        }
    }
    if (pPrevious) pPrevious->Release();
    pEnum->Release();
    return emptied;
}

void CGraph::DiscardQueuedEvents() {
    // What is still queued belongs to the run that ended: read later, an EC_COMPLETE left here would
    // end the next run before it saw a sample. The messages posted for these events stay in the
    // window's queue and then find nothing to read.
    IMediaEvent* pEvent = nullptr;
    if (FAILED(m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&pEvent))) || !pEvent) return;
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    while (pEvent->GetEvent(&code, &param1, &param2, 0) == S_OK) pEvent->FreeEventParams(code, param1, param2);
    pEvent->Release();
}

// The flag's address stays behind in the member only when the host is gone and the member with it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
LRESULT CGraph::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A handler may run a nested dispatch that destroys the host; each level learns of it. The mark
    // is taken down however the handler leaves, by a callback's exception too: the host must never
    // keep the address of a frame that is gone.
    bool destroyed = false;
    {
        struct DispatchMark {
            CGraph* host;
            bool* outer;
            const bool& destroyed;
            ~DispatchMark() {
                if (!destroyed)
                    host->m_pbDestroyedDuringDispatch = outer;
                else if (outer)
                    *outer = true;
            }
        } mark{this, m_pbDestroyedDuringDispatch, destroyed};
        m_pbDestroyedDuringDispatch = &destroyed;
        if (message == m_uGraphNotifyMsg)
            OnGraphEvent(wParam, lParam);
        else if (message == WM_TIMER)
            OnPositionTimer();
    }
    if (destroyed) return 0;
    return CWnd::DefWindowProc(message, wParam, lParam);
}
#pragma GCC diagnostic pop

void CGraph::OnGraphEvent(WPARAM, LPARAM) {
    if (!m_pGraph) return;
    IMediaEvent* pEvent = nullptr;
    if (FAILED(m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&pEvent))) || !pEvent) return;
    // One event per message: the graph posts one message for each event it queues.
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    HRESULT hr = pEvent->GetEvent(&code, &param1, &param2, 0);
    if (hr == S_OK) pEvent->FreeEventParams(code, param1, param2);
    pEvent->Release();
    if (hr != S_OK) return;

    switch (code) {
    case EC_COMPLETE:
        if (m_pfnNotify) {
            Stop();
            m_pfnNotify(GRAPHNOTIFY_COMPLETE, nullptr, m_pNotifyUser);
        }
        break;
    case EC_ERRORABORT:
        // The graph and the timer are left as they are: position reports go on.
        if (m_pfnNotify) m_pfnNotify(GRAPHNOTIFY_ABORTED, nullptr, m_pNotifyUser);
        break;
    default:
        break;
    }
}

void CGraph::OnPositionTimer() {
    if (!m_pfnNotify) return;
    double position = 0.0;
    if (GetCurrentPosition(&position)) m_pfnNotify(GRAPHNOTIFY_POSITION, &position, m_pNotifyUser);
}
