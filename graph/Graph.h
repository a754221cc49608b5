// CGraph: a hidden window that owns one filter graph for its whole life. It runs, stops and empties
// the graph, turns the graph's events and a one-second timer into calls of one host callback, and
// offers the pin and filter operations that assembling a graph needs.
//
// The host belongs to the thread that constructs it: the graph reaches it only through messages
// posted to its window, so that thread must pump messages while a graph runs.
#pragma once

#include <afxwin.h>
#include <dshow.h>

// What the host reports: the end of the stream (the graph is already stopped), an abort on error,
// and once a second the position (param: const double*, seconds, valid during the call).
#define GRAPHNOTIFY_COMPLETE 1
#define GRAPHNOTIFY_ABORTED 2
#define GRAPHNOTIFY_POSITION 3

typedef void(CALLBACK* GRAPHNOTIFYPROC)(WORD code, LPVOID param, LONG_PTR user);

class CGraph : public CWnd {
public:
    // Failures are silent: without a window or a graph the host lives on inert.
    CGraph();
    ~CGraph() override;

    // Replaces any earlier registration; the callback may be null.
    void SetCallback(GRAPHNOTIFYPROC pfnNotify, LONG_PTR user);
    // Takes the graph's control and position interfaces and routes its events to the window.
    bool InitInterfaces();

    bool Run();
    // True only when the graph confirms the stop; the position timer ends in every case.
    bool Stop();
    bool GetDuration(double* pdSeconds);
    bool GetCurrentPosition(double* pdSeconds);
    bool SetCurrentPosition(double dSeconds);
    void SetSyncSource(IReferenceClock* pClock);
    // Stops the graph, discards the events still queued and removes every filter; the graph
    // object stays.
    bool ClearGraph();

    // Editing. Interfaces passed in are borrowed; GetPin and GetUpstreamFilter hand out one reference.
    static IPin* GetPin(IBaseFilter* pFilter, PIN_DIRECTION dir);
    bool ConnectPins(IPin* pOut, IPin* pIn);
    HRESULT ConnectFilters(IBaseFilter* pUpstream, IBaseFilter* pDownstream, bool bDirect);
    HRESULT RenderOutputPins(IBaseFilter* pFilter);
    static IBaseFilter* GetUpstreamFilter(IBaseFilter* pFilter);
    bool DisconnectFilters(IBaseFilter* pUpstream, IBaseFilter* pDownstream);
    // Puts pFilter into the stream directly ahead of pDownstream. When a connection fails, the
    // stream is restored as it was before the call.
    bool InsertFilterBefore(IBaseFilter* pFilter, IBaseFilter* pDownstream);
    HRESULT AddFilter(IBaseFilter* pFilter);
    // Loads a file into a source filter (after its load option); E_FAIL when it is no file source.
    static HRESULT LoadSourceFile(IBaseFilter* pSource, LPCWSTR pwszPath);

protected:
    // Both of the host's messages end here, since no message map takes them.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    virtual void OnGraphEvent(WPARAM wParam, LPARAM lParam);
    virtual void OnPositionTimer();

    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaPosition* m_pMediaPosition = nullptr;
    UINT m_uGraphNotifyMsg = 0;
    GRAPHNOTIFYPROC m_pfnNotify = nullptr;
    LONG_PTR m_pNotifyUser = 0;
    UINT_PTR m_uTimerID = 0;
    // Set while a message is being handled: the destructor marks it, so that a host destroyed by
    // its own callback is not touched again on the way out. None between messages.
    bool* m_pbDestroyedDuringDispatch = nullptr;

private:
    void CreateGraph();
    void DestroyGraph();
    void DiscardQueuedEvents();
};
