#include "scripted_graph.h"

#include <algorithm>

namespace graphtest {

namespace {

// Walks a snapshot of interface pointers, one per Next, holding each.
template <class Enum, class Item>
class SnapshotEnum : public Enum, public RefCounted {
public:
    explicit SnapshotEnum(std::vector<Item*> items) : m_items(std::move(items)) {
        for (Item* i : m_items) i->AddRef();
    }
    ~SnapshotEnum() override {
        for (Item* i : m_items) i->Release();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<Enum*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }
    STDMETHODIMP Next(ULONG c, Item** pp, ULONG* fetched) override {
        ULONG n = 0;
        while (n < c && m_next < m_items.size()) {
            pp[n] = m_items[m_next++];
            pp[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        return n == c ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG c) override {
        m_next = std::min(m_items.size(), m_next + c);
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        m_next = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Enum**) override { return E_NOTIMPL; }

protected:
    std::vector<Item*> m_items;
    size_t m_next = 0;
};

// The graph's filter enumeration sees the graph's current filters at each Reset, as a real one
// does once it has noticed the change.
class GraphFilterEnum : public SnapshotEnum<IEnumFilters, IBaseFilter> {
public:
    explicit GraphFilterEnum(ScriptedGraph* graph) : SnapshotEnum({}), m_graph(graph) { m_graph->AddRef(); }
    ~GraphFilterEnum() override { m_graph->Release(); }
    STDMETHODIMP Reset() override {
        for (IBaseFilter* f : m_items) f->Release();
        m_items = m_graph->filters();
        for (IBaseFilter* f : m_items) f->AddRef();
        m_next = 0;
        return S_OK;
    }

private:
    ScriptedGraph* m_graph;
};

}  // namespace

ScriptedFilter::ScriptedFilter(std::vector<PIN_DIRECTION> pins) {
    for (PIN_DIRECTION dir : pins) m_pins.push_back(new ScriptedPin(this, dir));
}

ScriptedFilter::~ScriptedFilter() {
    for (ScriptedPin* p : m_pins) delete p;
}

STDMETHODIMP ScriptedFilter::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist) {
        *ppv = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP ScriptedFilter::EnumPins(IEnumPins** ppEnum) {
    std::vector<IPin*> pins(m_pins.begin(), m_pins.end());
    *ppEnum = new SnapshotEnum<IEnumPins, IPin>(pins);
    return S_OK;
}

STDMETHODIMP ScriptedPin::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *ppv = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP ScriptedPin::QueryPinInfo(PIN_INFO* pInfo) {
    *pInfo = {};
    pInfo->pFilter = m_owner;
    m_owner->AddRef();
    pInfo->dir = m_dir;
    return S_OK;
}

ScriptedGraph::~ScriptedGraph() {
    for (IBaseFilter* f : m_filters) f->Release();
}

STDMETHODIMP ScriptedGraph::QueryInterface(REFIID riid, void** ppv) {
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder)
        *ppv = static_cast<IGraphBuilder*>(this);
    else if (riid == IID_IMediaControl && !m_script.refuseMediaControl)
        *ppv = static_cast<IMediaControl*>(this);
    else if (riid == IID_IMediaPosition && !m_script.refuseMediaPosition)
        *ppv = static_cast<IMediaPosition*>(this);
    else if (riid == IID_IMediaEventEx && !m_script.refuseMediaEventEx)
        *ppv = static_cast<IMediaEventEx*>(this);
    else if (riid == IID_IMediaEvent && !m_script.refuseMediaEvent)
        *ppv = static_cast<IMediaEvent*>(static_cast<IMediaEventEx*>(this));
    else if (riid == IID_IMediaFilter && !m_script.refuseMediaFilter)
        *ppv = static_cast<IMediaFilter*>(this);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

void ScriptedGraph::QueueEvent(LONG code) {
    m_events.push_back(code);
    PostMessageA(m_notifyWindow, m_notifyMessage, 0, 0);
}

void ScriptedGraph::PostNotifyWithoutEvent() { PostMessageA(m_notifyWindow, m_notifyMessage, 0, 0); }

STDMETHODIMP ScriptedGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR) {
    pFilter->AddRef();
    m_filters.push_back(pFilter);
    return S_OK;
}

STDMETHODIMP ScriptedGraph::RemoveFilter(IBaseFilter* pFilter) {
    calls.push_back("RemoveFilter");
    if (pFilter == m_script.stubbornFilter) return m_script.stubbornRemoveResult;
    auto it = std::find(m_filters.begin(), m_filters.end(), pFilter);
    if (it == m_filters.end()) return E_FAIL;
    m_filters.erase(it);
    pFilter->Release();
    return S_OK;
}

STDMETHODIMP ScriptedGraph::EnumFilters(IEnumFilters** ppEnum) {
    *ppEnum = nullptr;
    if (FAILED(m_script.enumFiltersResult)) return m_script.enumFiltersResult;
    *ppEnum = new GraphFilterEnum(this);
    return S_OK;
}

STDMETHODIMP ScriptedGraph::Connect(IPin* pOut, IPin* pIn) {
    calls.push_back("Connect");
    HRESULT hr = m_script.connectResult;
    if (!m_script.connectResults.empty()) {
        hr = m_script.connectResults.front();
        m_script.connectResults.pop_front();
    }
    if (!m_script.linksPins) return hr;
    auto* out = dynamic_cast<ScriptedPin*>(pOut);
    auto* in = dynamic_cast<ScriptedPin*>(pIn);
    if (!out || !in) return E_INVALIDARG;
    if (out->peer() || in->peer()) return VFW_E_ALREADY_CONNECTED;
    if (SUCCEEDED(hr)) {
        out->SetPeer(in);
        in->SetPeer(out);
    }
    return hr;
}

STDMETHODIMP ScriptedGraph::Disconnect(IPin* pPin) {
    if (!m_script.linksPins) return S_FALSE;
    auto* pin = dynamic_cast<ScriptedPin*>(pPin);
    if (!pin) return E_INVALIDARG;
    if (!pin->peer()) return S_FALSE;
    pin->SetPeer(nullptr);
    return S_OK;
}

STDMETHODIMP ScriptedGraph::Render(IPin*) {
    calls.push_back("Render");
    return m_script.renderResult;
}

STDMETHODIMP ScriptedGraph::Run() {
    calls.push_back("Run");
    return m_script.runResult;
}

STDMETHODIMP ScriptedGraph::Stop() {
    calls.push_back("Stop");
    return m_script.stopResult;
}

STDMETHODIMP ScriptedGraph::get_Duration(REFTIME* plength) {
    if (FAILED(m_script.positionResult)) return m_script.positionResult;
    *plength = m_script.duration;
    return S_OK;
}

STDMETHODIMP ScriptedGraph::put_CurrentPosition(REFTIME llTime) {
    calls.push_back("put_CurrentPosition");
    if (FAILED(m_script.positionResult)) return m_script.positionResult;
    m_script.position = llTime;
    return S_OK;
}

STDMETHODIMP ScriptedGraph::get_CurrentPosition(REFTIME* pllTime) {
    if (FAILED(m_script.positionResult)) return m_script.positionResult;
    *pllTime = m_script.position;
    return S_OK;
}

STDMETHODIMP ScriptedGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG) {
    calls.push_back("GetEvent");
    if (m_events.empty()) return E_ABORT;
    *lEventCode = m_events.front();
    *lParam1 = 0;
    *lParam2 = 0;
    m_events.pop_front();
    return S_OK;
}

STDMETHODIMP ScriptedGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
    calls.push_back("FreeEventParams");
    return S_OK;
}

STDMETHODIMP ScriptedGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR) {
    calls.push_back("SetNotifyWindow");
    m_notifyWindow = reinterpret_cast<HWND>(hwnd);
    m_notifyMessage = static_cast<UINT>(lMsg);
    return S_OK;
}

STDMETHODIMP ScriptedGraph::SetSyncSource(IReferenceClock* pClock) {
    calls.push_back("SetSyncSource");
    m_lastClock = pClock;
    return S_OK;
}

ScriptedGraphRegistration::ScriptedGraphRegistration(const GraphScript& script)
    : m_script(script), m_class(CLSID_FilterGraph, [this]() -> IUnknown* {
          auto* graph = new ScriptedGraph(m_script);
          graph->AddRef();  // kept as the last graph
          if (m_last.graph) m_last.graph->Release();
          m_last.graph = graph;
          return static_cast<IGraphBuilder*>(graph);
      }) {}

}  // namespace graphtest
