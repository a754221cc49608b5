// The filter graph manager (CLSID_FilterGraph): it holds the filters, connects them (directly and
// through intermediate filters), drives their states downstream first, gathers their events for
// the application and answers position questions through the renderers.
#pragma once

#include <streams.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Keeps a list of held filters under m_lock and gives an application one COM object to build, run,
// watch and seek them. Connect and Render refuse to work unless m_state is State_Stopped; Pause
// and Run then walk the filters, with a default clock chosen first when none was set. Renderers
// report their end through Notify, which counts under m_eventMutex and feeds the queue that
// GetEvent and WaitForCompletion empty. A seek goes to the renderers and, when it moves the
// position, resets both the completion count and the paused stream time.
class CFilterGraph : public CUnknown,
                     public IGraphBuilder,
                     public IMediaFilter,
                     public IMediaControl,
                     public IMediaEventEx,
                     public IMediaEventSink,
                     public IMediaPosition,
                     public IMediaSeeking {
public:
    explicit CFilterGraph(LPUNKNOWN pUnk);
    ~CFilterGraph() override;

    static HRESULT Create(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv);

    // Each COM base brings its own IUnknown methods; this macro defines them once and forwards
    // them to the owner, which is the outer object when the graph is aggregated.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph (filter_graph.cpp)
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    // The filters in the graph now, in the order they were added; not held.
    std::vector<IBaseFilter*> Filters();
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;

    // IGraphBuilder (intelligent_connect.cpp)
    STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
    STDMETHODIMP Render(IPin* ppinOut) override;
    // The playlist argument is ignored. One rendered output is enough for S_OK; if none can be
    // rendered, the source filter is removed again.
    STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    // The file is loaded before the filter joins the graph, so a failed load leaves the member
    // list alone. On success the caller owns the reference in ppFilter.
    STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
    STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP ShouldOperationContinue() override;

    // IPersist, IMediaFilter, IMediaControl (graph_control.cpp). Stop and Pause serve both.
    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
    STDMETHODIMP Run() override;
    STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
    STDMETHODIMP RenderFile(BSTR strFilename) override;
    STDMETHODIMP AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
    STDMETHODIMP get_FilterCollection(IDispatch** ppUnk) override;
    STDMETHODIMP get_RegFilterCollection(IDispatch** ppUnk) override;
    STDMETHODIMP StopWhenReady() override;

    // IDispatch of the three automation interfaces: no late binding here.
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // IMediaEvent(Ex), IMediaEventSink (graph_events.cpp)
    STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
    STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
    // Takes events from the same queue as GetEvent and drops those that come before an
    // EC_COMPLETE, EC_ERRORABORT or EC_USERABORT. A time-out of -1 waits without end; other
    // negative values count as 0.
    STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
    STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
    // Accepts 0 or AM_MEDIAEVENT_NONOTIFY. The flag silences the window messages, while events
    // still enter the queue.
    STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override;
    STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override;
    // With three renderers, the first two successful EC_COMPLETE events are only counted and the
    // third is queued. An error sets the count to the total at once, so later successful
    // completions exceed it and are dropped.
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // IMediaPosition, IMediaSeeking (graph_position.cpp)
    STDMETHODIMP get_Duration(REFTIME* plength) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double* pdRate) override;
    STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

private:
    struct Member {
        IBaseFilter* filter;  // held
        std::u16string name;
    };
    struct Event {
        LONG code;
        LONG_PTR param1, param2;
    };

    // Building helpers.
    bool Contains(IBaseFilter* filter);
    bool PinInGraph(IPin* pin);
    std::u16string UniqueName(LPCWSTR wanted, bool* duplicate);
    void DisconnectAll(IBaseFilter* filter);
    // The filters ordered so that each comes before every filter upstream of it; held.
    std::vector<IBaseFilter*> DownstreamFirst();
    // Filters that end streams (no output pins) and answer IMediaSeeking; held.
    std::vector<IMediaSeeking*> RendererSeeking();
    int CountRenderers();

    // Intelligent connection (intelligent_connect.cpp).
    HRESULT ConnectVia(IPin* out, IPin* in, int depth);
    // The depth is how many filters may still be added in a row; at 0 only renderers already in
    // the graph are tried.
    HRESULT RenderVia(IPin* out, int depth);
    // A null input pin means render: a filter without output pins ends the chain, and one rendered
    // output is enough to succeed.
    HRESULT ContinueThrough(IBaseFilter* filter, IPin* in, int depth);
    // Goes on with depth - 1, so from the starting depth of 5 a chain gets at most five filters in
    // between. The candidate's free outputs are noted beforehand, so taking an attempt back leaves
    // older connections alone.
    HRESULT TryIntermediate(IPin* out, IBaseFilter* candidate, IPin* in, int depth);

    // State changes (graph_control.cpp).
    HRESULT PauseFilters();
    HRESULT RunFilters(REFERENCE_TIME tStart);
    void ResetCompletion();

    // Methods call each other while holding it, as Run does with Pause and Pause with Stop, so it
    // must be recursive. ResetCompletion takes m_eventMutex inside it; keep that order.
    CCritSec m_lock;  // the filters, their connections and the graph's state
    std::vector<Member> m_members;
    FILTER_STATE m_state = State_Stopped;
    IReferenceClock* m_pClock = nullptr;  // held
    // Keeps an explicit null clock in force: Pause picks a default only while this is false and
    // m_pClock is null.
    bool m_clockChosen = false;           // SetSyncSource was called, with or without a clock
    // Clock time at which stream time is 0, in 100 ns units.
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tPausedStream = 0;   // stream time reached when the graph was paused

    // Notify takes this lock and not m_lock, so a filter's thread can report an event while a
    // state change holds m_lock.
    std::mutex m_eventMutex;
    std::condition_variable m_eventQueued;
    std::deque<Event> m_events;
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    LONG_PTR m_notifyData = 0;
    LONG m_notifyFlags = 0;
    // While false, each renderer's EC_COMPLETE is queued without being counted.
    bool m_defaultCompletion = true;
    int m_renderers = 0;
    int m_completed = 0;
};

}  // namespace platform
