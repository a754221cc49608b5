// Events from the filters (IMediaEventSink, any thread) to the application (IMediaEvent). By
// default the renderers' EC_COMPLETE are counted and one EC_COMPLETE is queued when all of them
// have ended; after SetNotifyWindow each queued event posts one message to the window.
#include <windows.h>

#include <chrono>

#include "quartz/filter_graph.h"

namespace platform {

STDMETHODIMP CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    HWND window = nullptr;
    UINT message = 0;
    LONG_PTR data = 0;
    {
        std::lock_guard<std::mutex> guard(m_eventMutex);
        if (EventCode == EC_COMPLETE && m_defaultCompletion) {
            if (FAILED(static_cast<HRESULT>(EventParam1))) {
                // A renderer that ended on an error ends the whole stream with that error.
                m_completed = m_renderers;
            } else if (++m_completed < m_renderers) {
                return S_OK;
            } else if (m_completed > m_renderers) {
                return S_OK;
            }
            EventParam2 = 0;
        }
        m_events.push_back({EventCode, EventParam1, EventParam2});
        m_eventQueued.notify_all();
        if (!(m_notifyFlags & AM_MEDIAEVENT_NONOTIFY)) {
            window = m_notifyWindow;
            message = m_notifyMessage;
            data = m_notifyData;
        }
    }
    if (window) PostMessageA(window, message, 0, data);
    return S_OK;
}

STDMETHODIMP CFilterGraph::GetEventHandle(OAEVENT* hEvent) {
    // No kernel event objects on this platform: use GetEvent with a time-out or a notify window.
    if (hEvent) *hEvent = 0;
    return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) {
    if (!lEventCode || !lParam1 || !lParam2) return E_POINTER;
    std::unique_lock<std::mutex> guard(m_eventMutex);
    auto queued = [this] { return !m_events.empty(); };
    if (static_cast<DWORD>(msTimeout) == INFINITE) {
        m_eventQueued.wait(guard, queued);
    } else if (!m_eventQueued.wait_for(guard, std::chrono::milliseconds(msTimeout > 0 ? msTimeout : 0), queued)) {
        *lEventCode = 0;
        *lParam1 = *lParam2 = 0;
        return E_ABORT;
    }
    Event e = m_events.front();
    m_events.pop_front();
    *lEventCode = e.code;
    *lParam1 = e.param1;
    *lParam2 = e.param2;
    return S_OK;
}

STDMETHODIMP CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
    if (!pEvCode) return E_POINTER;
    *pEvCode = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeout > 0 ? msTimeout : 0);
    std::unique_lock<std::mutex> guard(m_eventMutex);
    for (;;) {
        while (!m_events.empty()) {
            Event e = m_events.front();
            m_events.pop_front();
            if (e.code == EC_COMPLETE || e.code == EC_ERRORABORT || e.code == EC_USERABORT) {
                *pEvCode = e.code;
                return S_OK;
            }
        }
        if (static_cast<DWORD>(msTimeout) == INFINITE) {
            m_eventQueued.wait(guard);
        } else if (m_eventQueued.wait_until(guard, deadline) == std::cv_status::timeout && m_events.empty()) {
            return E_ABORT;
        }
    }
}

STDMETHODIMP CFilterGraph::CancelDefaultHandling(LONG lEvCode) {
    if (lEvCode != EC_COMPLETE) return S_FALSE;
    std::lock_guard<std::mutex> guard(m_eventMutex);
    m_defaultCompletion = false;
    return S_OK;
}

STDMETHODIMP CFilterGraph::RestoreDefaultHandling(LONG lEvCode) {
    if (lEvCode != EC_COMPLETE) return S_FALSE;
    std::lock_guard<std::mutex> guard(m_eventMutex);
    m_defaultCompletion = true;
    return S_OK;
}

// No event of this graph carries parameters that need freeing.
STDMETHODIMP CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) { return S_OK; }

STDMETHODIMP CFilterGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
    std::lock_guard<std::mutex> guard(m_eventMutex);
    m_notifyWindow = reinterpret_cast<HWND>(hwnd);
    m_notifyMessage = static_cast<UINT>(lMsg);
    m_notifyData = lInstanceData;
    return S_OK;
}

STDMETHODIMP CFilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) {
    if (lNoNotifyFlags & ~AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_eventMutex);
    m_notifyFlags = lNoNotifyFlags;
    return S_OK;
}

STDMETHODIMP CFilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
    if (!lplNoNotifyFlags) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_eventMutex);
    *lplNoNotifyFlags = m_notifyFlags;
    return S_OK;
}

}  // namespace platform
