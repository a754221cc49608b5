/*
 * Keeps the list of filters that make up a graph and the connections between their pins. AddFilter
 * gives a filter a unique name, a reference and the graph's clock; RemoveFilter undoes this in an
 * order that leaves no peer or filter pointing back. Connections go through ConnectDirect, which
 * demands a stopped graph and pins of member filters. The private walks over the pins work out the
 * order of the filters and find the renderers. The public methods that use the list hold m_lock,
 * which is taken again in nested calls and so has to be recursive.
 */
#include "quartz/filter_graph.h"

#include <algorithm>
#include <string>

#include "quartz/system_clock.h"

namespace platform {
namespace {

// A snapshot of the graph's filters.
// A walk over the graph's filters. It works on a snapshot, which Reset takes anew: after the
// graph changed, Reset brings the enumerator back in step with it, as callers expect.
class CEnumFilters : public IEnumFilters {
public:
    CEnumFilters(CFilterGraph* graph, std::vector<IBaseFilter*> filters, size_t position = 0)
        : m_graph(graph), m_position(position) {
        // Keeps the graph object alive for Reset and Clone, even after the caller has let go of
        // it.
        m_graph->NonDelegatingAddRef();
        Hold(std::move(filters));
    }
    virtual ~CEnumFilters() {
        Hold({});
        m_graph->NonDelegatingRelease();
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumFilters) {
            *ppv = static_cast<IEnumFilters*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG count = InterlockedDecrement(&m_cRef);
        if (count == 0) delete this;
        return static_cast<ULONG>(count);
    }
    // Hands out held filters and advances. With 3 filters left, a request for 5 returns 3 and
    // S_FALSE; without pcFetched the caller could not tell how many, so that is allowed for a
    // single filter only.
    STDMETHODIMP Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override {
        if (!ppFilter) return E_POINTER;
        if (cFilters > 1 && !pcFetched) return E_INVALIDARG;
        ULONG fetched = 0;
        while (fetched < cFilters && m_position < m_filters.size()) {
            IBaseFilter* f = m_filters[m_position++];
            f->AddRef();
            ppFilter[fetched++] = f;
        }
        if (pcFetched) *pcFetched = fetched;
        return fetched == cFilters ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG cFilters) override {
        // Compares with what is left instead of adding first, so a huge count cannot overflow.
        // m_position never exceeds the size, so the subtraction cannot wrap.
        if (m_filters.size() - m_position < cFilters) {
            m_position = m_filters.size();
            return S_FALSE;
        }
        m_position += cFilters;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        Hold(m_graph->Filters());
        m_position = 0;
        return S_OK;
    }
    // The copy starts at the same position, with its own references to the same snapshot.
    STDMETHODIMP Clone(IEnumFilters** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = new CEnumFilters(m_graph, m_filters, m_position);
        return S_OK;
    }

private:
    void Hold(std::vector<IBaseFilter*> filters) {
        // New references are taken before old ones are dropped, so a filter in both lists is never
        // released to zero in between.
        for (IBaseFilter* f : filters) f->AddRef();
        for (IBaseFilter* f : m_filters) f->Release();
        m_filters = std::move(filters);
    }

    CFilterGraph* m_graph;  // held
    std::vector<IBaseFilter*> m_filters;
    size_t m_position;
    volatile LONG m_cRef = 1;
};

// Returns null if the pin cannot tell; otherwise the caller has to release the filter.
IBaseFilter* owner_of(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    return info.pFilter;  // held
}

}  // namespace

CFilterGraph::CFilterGraph(LPUNKNOWN pUnk) : CUnknown("filter graph", pUnk) {}

CFilterGraph::~CFilterGraph() {
    // The graph is stopped before its members are taken out, last added first. Each RemoveFilter
    // erases one entry, which ends the loop below.
    Stop();
    while (!m_members.empty()) RemoveFilter(m_members.back().filter);
    if (m_pClock) m_pClock->Release();
}

HRESULT CFilterGraph::Create(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An outer object must ask for IUnknown, since it needs the inner non-delegating one to
    // control the graph's lifetime.
    if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* graph = new CFilterGraph(pUnkOuter);
    // This temporary reference covers the query. On success the count goes 1, 2, 1 and the caller
    // holds the last one; on failure the release below brings it to 0 and destroys the graph.
    graph->NonDelegatingAddRef();
    HRESULT hr = graph->NonDelegatingQueryInterface(riid, ppv);
    graph->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IGraphBuilder) return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
    if (riid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(this), ppv);
    if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    if (riid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), ppv);
    if (riid == IID_IMediaEventEx) return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
    if (riid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEvent*>(this), ppv);
    if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
    if (riid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

bool CFilterGraph::Contains(IBaseFilter* filter) {
    return std::any_of(m_members.begin(), m_members.end(), [&](const Member& m) { return m.filter == filter; });
}

// A pin whose owner cannot be found counts as outside the graph.
bool CFilterGraph::PinInGraph(IPin* pin) {
    IBaseFilter* owner = owner_of(pin);
    if (!owner) return false;
    bool inside = Contains(owner);
    owner->Release();
    return inside;
}

// Returns the wanted name, or the name with the first free number: with "Decoder" taken, the next
// is "Decoder 0001". A null or empty name becomes "Filter" and is not reported as a duplicate even
// when numbered, since the caller asked for no name in particular.
std::u16string CFilterGraph::UniqueName(LPCWSTR wanted, bool* duplicate) {
    std::u16string base = wanted && *wanted ? std::u16string(wanted) : std::u16string(u"Filter");
    // Leaves room for a space, four digits and the terminator within MAX_FILTER_NAME.
    if (base.size() > MAX_FILTER_NAME - 6) base.resize(MAX_FILTER_NAME - 6);
    auto taken = [&](const std::u16string& name) {
        return std::any_of(m_members.begin(), m_members.end(), [&](const Member& m) { return m.name == name; });
    };
    *duplicate = false;
    if (!taken(base)) return base;
    *duplicate = wanted && *wanted;
    for (int n = 1;; ++n) {
        std::string digits = std::to_string(n);
        // Pads to four digits: for 12 this adds two zeros, giving 0012.
        std::u16string candidate = base + u' ' + std::u16string(4 - std::min<size_t>(4, digits.size()), u'0');
        for (char c : digits) candidate += static_cast<char16_t>(c);
        if (!taken(candidate)) return candidate;
    }
}

// A name clash is still a success, told by VFW_S_DUPLICATE_NAME; adding the same filter twice
// fails.
STDMETHODIMP CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (!pFilter) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (Contains(pFilter)) return VFW_E_DUPLICATE_NAME;
    bool duplicate = false;
    std::u16string name = UniqueName(pName, &duplicate);
    // The filter joins before it is listed, so a refusal leaves the graph unchanged.
    HRESULT hr = pFilter->JoinFilterGraph(static_cast<IFilterGraph*>(this), name.c_str());
    if (FAILED(hr)) return hr;
    // The graph's own reference, dropped in RemoveFilter.
    pFilter->AddRef();
    m_members.push_back({pFilter, name});
    if (m_pClock) pFilter->SetSyncSource(m_pClock);
    return duplicate ? VFW_S_DUPLICATE_NAME : S_OK;
}

void CFilterGraph::DisconnectAll(IBaseFilter* filter) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) return;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            // Disconnect clears only the pin it is called on, so both ends need it. The reference
            // from ConnectedTo keeps the peer valid until then.
            peer->Disconnect();
            pin->Disconnect();
            peer->Release();
        }
        pin->Release();
    }
    pins->Release();
}

STDMETHODIMP CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (!pFilter) return E_POINTER;
    CAutoLock lock(&m_lock);
    auto it = std::find_if(m_members.begin(), m_members.end(), [&](const Member& m) { return m.filter == pFilter; });
    if (it == m_members.end()) return VFW_E_NOT_FOUND;
    // The filter is stopped first because pins refuse to disconnect while it is active. It loses
    // its clock and its graph pointer before the graph's reference goes, which may be the last
    // one.
    if (m_state != State_Stopped) pFilter->Stop();
    DisconnectAll(pFilter);
    pFilter->SetSyncSource(nullptr);
    pFilter->JoinFilterGraph(nullptr, nullptr);
    m_members.erase(std::find_if(m_members.begin(), m_members.end(),
                                 [&](const Member& m) { return m.filter == pFilter; }));
    pFilter->Release();
    return S_OK;
}

std::vector<IBaseFilter*> CFilterGraph::Filters() {
    CAutoLock lock(&m_lock);
    std::vector<IBaseFilter*> filters;
    for (const Member& m : m_members) filters.push_back(m.filter);
    return filters;
}

STDMETHODIMP CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = new CEnumFilters(this, Filters());
    return S_OK;
}

// The match is exact, including case. The filter comes back with a reference for the caller; if
// none is found, *ppFilter is null.
STDMETHODIMP CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (!pName || !ppFilter) return E_POINTER;
    CAutoLock lock(&m_lock);
    *ppFilter = nullptr;
    for (const Member& m : m_members) {
        if (m.name == pName) {
            *ppFilter = m.filter;
            m.filter->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    if (!ppinOut || !ppinIn) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!PinInGraph(ppinOut) || !PinInGraph(ppinIn)) return VFW_E_NOT_IN_GRAPH;
    PIN_DIRECTION outDir, inDir;
    // The order of the arguments matters: swapped pins are rejected, not exchanged.
    if (FAILED(ppinOut->QueryDirection(&outDir)) || FAILED(ppinIn->QueryDirection(&inDir)) ||
        outDir != PINDIR_OUTPUT || inDir != PINDIR_INPUT) {
        return VFW_E_INVALID_DIRECTION;
    }
    return ppinOut->Connect(ppinIn, pmt);
}

// Accepts either end of a connection. The types are negotiated afresh, and if that fails the
// former type is tried, so that a refused change can fall back to the old connection.
STDMETHODIMP CFilterGraph::Reconnect(IPin* ppin) {
    if (!ppin) return E_POINTER;
    CAutoLock lock(&m_lock);
    IPin* peer = nullptr;
    if (FAILED(ppin->ConnectedTo(&peer)) || !peer) return VFW_E_NOT_CONNECTED;
    PIN_DIRECTION dir;
    ppin->QueryDirection(&dir);
    IPin* out = dir == PINDIR_OUTPUT ? ppin : peer;
    IPin* in = dir == PINDIR_OUTPUT ? peer : ppin;
    // Saved before disconnecting, since the pins forget their type then.
    AM_MEDIA_TYPE mt{};
    bool haveType = SUCCEEDED(out->ConnectionMediaType(&mt));
    HRESULT hr = out->Disconnect();
    if (SUCCEEDED(hr)) hr = in->Disconnect();
    if (SUCCEEDED(hr)) {
        hr = ConnectDirect(out, in, nullptr);
        if (FAILED(hr) && haveType) hr = ConnectDirect(out, in, &mt);
    }
    if (haveType) FreeMediaType(mt);
    peer->Release();
    return hr;
}

STDMETHODIMP CFilterGraph::Disconnect(IPin* ppin) {
    if (!ppin) return E_POINTER;
    CAutoLock lock(&m_lock);
    return ppin->Disconnect();
}

STDMETHODIMP CFilterGraph::SetDefaultSyncSource() {
    IReferenceClock* clock = nullptr;
    HRESULT hr = CSystemClock::Create(nullptr, IID_IReferenceClock, reinterpret_cast<void**>(&clock));
    if (FAILED(hr)) return hr;
    hr = SetSyncSource(clock);
    // Drops the local reference only; the graph releases its m_pClock in the destructor.
    clock->Release();
    return hr;
}

// Orders the filters so that a receiver comes before whatever feeds it. For a source, decoder and
// renderer added in that order, the first pass places only the renderer, the second the decoder
// and the third the source. The caller has to release each filter returned.
std::vector<IBaseFilter*> CFilterGraph::DownstreamFirst() {
    // Place a filter once every filter its outputs feed is placed.
    struct Node {
        IBaseFilter* filter;
        std::vector<IBaseFilter*> feeds;
    };
    std::vector<Node> nodes;
    for (const Member& m : m_members) {
        Node node{m.filter, {}};
        IEnumPins* pins = nullptr;
        if (SUCCEEDED(m.filter->EnumPins(&pins))) {
            IPin* pin = nullptr;
            while (pins->Next(1, &pin, nullptr) == S_OK) {
                PIN_DIRECTION dir;
                IPin* peer = nullptr;
                if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT &&
                    SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
                    if (IBaseFilter* fed = owner_of(peer)) {
                        node.feeds.push_back(fed);
                        // The pointer in feeds serves only for comparison, so it needs no
                        // reference.
                        fed->Release();
                    }
                    peer->Release();
                }
                pin->Release();
            }
            pins->Release();
        }
        nodes.push_back(std::move(node));
    }
    std::vector<IBaseFilter*> order;
    auto placed = [&](IBaseFilter* f) { return std::find(order.begin(), order.end(), f) != order.end(); };
    while (order.size() < nodes.size()) {
        bool progress = false;
        for (const Node& n : nodes) {
            if (placed(n.filter)) continue;
            // A fed filter outside the graph would never be placed, so it is not waited for.
            if (std::all_of(n.feeds.begin(), n.feeds.end(), [&](IBaseFilter* f) { return placed(f) || !Contains(f); })) {
                order.push_back(n.filter);
                progress = true;
            }
        }
        // Without this exit, filters that feed each other in a ring would keep the outer loop
        // running forever.
        if (!progress) {
            // A cycle: the rest in the order of addition.
            for (const Node& n : nodes) {
                if (!placed(n.filter)) order.push_back(n.filter);
            }
        }
    }
    for (IBaseFilter* f : order) f->AddRef();
    return order;
}

// Counts filters that have no output pin and at least one connected input. An unconnected renderer
// is left out, and a filter with an output pin does not count even if that pin is unconnected.
int CFilterGraph::CountRenderers() {
    int count = 0;
    for (const Member& m : m_members) {
        bool hasOutput = false, hasConnectedInput = false;
        IEnumPins* pins = nullptr;
        if (FAILED(m.filter->EnumPins(&pins))) continue;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION dir;
            if (SUCCEEDED(pin->QueryDirection(&dir))) {
                if (dir == PINDIR_OUTPUT) {
                    hasOutput = true;
                } else {
                    IPin* peer = nullptr;
                    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
                        hasConnectedInput = true;
                        peer->Release();
                    }
                }
            }
            pin->Release();
        }
        pins->Release();
        if (!hasOutput && hasConnectedInput) ++count;
    }
    return count;
}

// Unlike CountRenderers, this does not ask for a connected input. Filters without IMediaSeeking
// are passed over, and the caller has to release each interface returned.
std::vector<IMediaSeeking*> CFilterGraph::RendererSeeking() {
    std::vector<IMediaSeeking*> result;
    for (const Member& m : m_members) {
        bool hasOutput = false;
        IEnumPins* pins = nullptr;
        if (FAILED(m.filter->EnumPins(&pins))) continue;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION dir;
            if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT) hasOutput = true;
            pin->Release();
        }
        pins->Release();
        IMediaSeeking* seeking = nullptr;
        if (!hasOutput && SUCCEEDED(m.filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
            result.push_back(seeking);
        }
    }
    return result;
}

// No late binding on this platform.
STDMETHODIMP CFilterGraph::GetTypeInfoCount(UINT* pctinfo) {
    // The count is set to zero even though the call fails, so a caller that ignores the result
    // finds no type information.
    if (pctinfo) *pctinfo = 0;
    return E_NOTIMPL;
}
STDMETHODIMP CFilterGraph::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP CFilterGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
STDMETHODIMP CFilterGraph::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return E_NOTIMPL;
}

}  // namespace platform
