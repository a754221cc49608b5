// A filter graph manager that answers as a script says, registered in place of CLSID_FilterGraph,
// for the faults a real graph does not produce on demand: refused interfaces, a Stop that is not
// confirmed, a filter that will not leave, Render failing, an event message with no event.
// It also holds filters and pins that do nothing but answer their direction and connection.
#pragma once

#include <dshow.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "class_registration.h"

namespace graphtest {

struct GraphScript {
    bool refuseMediaControl = false;
    bool refuseMediaPosition = false;
    bool refuseMediaEventEx = false;
    bool refuseMediaEvent = false;
    bool refuseMediaFilter = false;
    HRESULT enumFiltersResult = S_OK;
    HRESULT runResult = S_OK;
    HRESULT stopResult = S_OK;
    HRESULT connectResult = S_OK;
    HRESULT renderResult = S_OK;
    // RemoveFilter answers this for the given filter.
    IBaseFilter* stubbornFilter = nullptr;
    HRESULT stubbornRemoveResult = E_FAIL;
    HRESULT positionResult = S_OK;
    double position = 0.0;
    double duration = 0.0;
    // Connect answers these in turn before it falls back to connectResult.
    std::deque<HRESULT> connectResults{};
    // Connect and Disconnect link and unlink scripted pins as a graph would: a connection
    // reported with a success code (a partial one too) links the two pins, and a pin already
    // linked refuses another connection. Otherwise the pins stay as the test set them.
    bool linksPins = false;
};

// Every COM object here counts its references the same way and deletes itself at zero.
class RefCounted {
public:
    virtual ~RefCounted() = default;
    ULONG AddRefImpl() { return ++m_refs; }
    ULONG ReleaseImpl() {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    ULONG refs() const { return m_refs; }

private:
    std::atomic<ULONG> m_refs{1};
};

class ScriptedPin;

// A filter with pins of the given directions, none connected.
class ScriptedFilter : public IBaseFilter, public RefCounted {
public:
    explicit ScriptedFilter(std::vector<PIN_DIRECTION> pins);
    ~ScriptedFilter() override;
    ScriptedFilter(const ScriptedFilter&) = delete;
    ScriptedFilter& operator=(const ScriptedFilter&) = delete;
    ScriptedPin* pin(size_t i) const { return m_pins[i]; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }
    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override { return S_OK; }
    STDMETHODIMP Pause() override { return S_OK; }
    STDMETHODIMP Run(REFERENCE_TIME) override { return S_OK; }
    STDMETHODIMP GetState(DWORD, FILTER_STATE* s) override {
        *s = State_Stopped;
        return S_OK;
    }
    STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
    STDMETHODIMP GetSyncSource(IReferenceClock** c) override {
        *c = nullptr;
        return S_OK;
    }
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
    STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

private:
    std::vector<ScriptedPin*> m_pins;
};

class ScriptedPin : public IPin {
public:
    ScriptedPin(ScriptedFilter* owner, PIN_DIRECTION dir) : m_owner(owner), m_dir(dir) {}
    virtual ~ScriptedPin() {
        if (m_peer) m_peer->Release();
    }
    // The pin this one reports itself connected to (held), or none.
    void SetPeer(IPin* peer) {
        if (peer) peer->AddRef();
        if (m_peer) m_peer->Release();
        m_peer = peer;
    }
    IPin* peer() const { return m_peer; }

    // A pin lives as long as its filter.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override { return S_FALSE; }
    STDMETHODIMP ConnectedTo(IPin** pPin) override {
        *pPin = m_peer;
        if (!m_peer) return VFW_E_NOT_CONNECTED;
        m_peer->AddRef();
        return S_OK;
    }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return VFW_E_NOT_CONNECTED; }
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override {
        *pPinDir = m_dir;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_FALSE; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

private:
    ScriptedFilter* m_owner;
    PIN_DIRECTION m_dir;
    IPin* m_peer = nullptr;
};

class ScriptedGraph : public IGraphBuilder,
                      public IMediaControl,
                      public IMediaPosition,
                      public IMediaEventEx,
                      public IMediaFilter,
                      public RefCounted {
public:
    explicit ScriptedGraph(const GraphScript& script) : m_script(script) {}
    ~ScriptedGraph() override;

    // What the host called, in order: "Run", "Stop", "Render", "Connect", "RemoveFilter", "SetSyncSource",
    // "put_CurrentPosition", "SetNotifyWindow", "GetEvent", "FreeEventParams".
    std::vector<std::string> calls;
    GraphScript& script() { return m_script; }
    std::vector<IBaseFilter*> filters() const { return m_filters; }
    HWND notifyWindow() const { return m_notifyWindow; }
    UINT notifyMessage() const { return m_notifyMessage; }
    IReferenceClock* lastClock() const { return m_lastClock; }

    // Queues an event and posts the notify message, as a graph does for every event.
    void QueueEvent(LONG code);
    // Posts the notify message with nothing queued.
    void PostNotifyWithoutEvent();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

    // IFilterGraph / IGraphBuilder
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return m_script.connectResult; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin* pPin) override;
    STDMETHODIMP SetDefaultSyncSource() override { return S_OK; }
    STDMETHODIMP Connect(IPin* pOut, IPin* pIn) override;
    STDMETHODIMP Render(IPin*) override;
    STDMETHODIMP RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP Abort() override { return E_NOTIMPL; }
    STDMETHODIMP ShouldOperationContinue() override { return S_OK; }

    // IDispatch, shared by the three automation interfaces
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IMediaControl (Stop and Pause also serve IMediaFilter)
    STDMETHODIMP Run() override;
    STDMETHODIMP Pause() override { return S_OK; }
    STDMETHODIMP Stop() override;
    STDMETHODIMP GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
    STDMETHODIMP RenderFile(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP StopWhenReady() override { return E_NOTIMPL; }

    // IMediaPosition
    STDMETHODIMP get_Duration(REFTIME* plength) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME*) override { return E_NOTIMPL; }
    STDMETHODIMP put_StopTime(REFTIME) override { return E_NOTIMPL; }
    STDMETHODIMP get_PrerollTime(REFTIME*) override { return E_NOTIMPL; }
    STDMETHODIMP put_PrerollTime(REFTIME) override { return E_NOTIMPL; }
    STDMETHODIMP put_Rate(double) override { return E_NOTIMPL; }
    STDMETHODIMP get_Rate(double*) override { return E_NOTIMPL; }
    STDMETHODIMP CanSeekForward(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP CanSeekBackward(LONG*) override { return E_NOTIMPL; }

    // IMediaEvent / IMediaEventEx
    STDMETHODIMP GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
    STDMETHODIMP WaitForCompletion(LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP CancelDefaultHandling(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP RestoreDefaultHandling(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP FreeEventParams(LONG, LONG_PTR, LONG_PTR) override;
    STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
    STDMETHODIMP SetNotifyFlags(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetNotifyFlags(LONG*) override { return E_NOTIMPL; }

    // IMediaFilter
    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP Run(REFERENCE_TIME) override { return Run(); }
    STDMETHODIMP GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }

private:
    GraphScript m_script;
    std::vector<IBaseFilter*> m_filters;  // held
    std::deque<LONG> m_events;
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    IReferenceClock* m_lastClock = reinterpret_cast<IReferenceClock*>(1);  // not set yet
};

// Puts the scripted graph in place of CLSID_FilterGraph for the life of the object; the graph
// the host makes is at hand through graph() (held here too).
class ScriptedGraphRegistration {
public:
    explicit ScriptedGraphRegistration(const GraphScript& script = {});
    ScriptedGraphRegistration(const ScriptedGraphRegistration&) = delete;
    ScriptedGraphRegistration& operator=(const ScriptedGraphRegistration&) = delete;

    // The last graph made, or null.
    ScriptedGraph* graph() const { return m_last.graph; }
    // How many graphs were made.
    int created() const { return m_class.created(); }

private:
    // Released after the class is revoked, so no creation can come after it.
    struct LastGraph {
        ScriptedGraph* graph = nullptr;
        ~LastGraph() {
            if (graph) graph->Release();
        }
    };
    GraphScript m_script;
    LastGraph m_last;
    testsupport::ClassRegistration m_class;
};

}  // namespace graphtest
