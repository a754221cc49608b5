// Intelligent connection: an output pin reaches an input pin (Connect) or some renderer (Render)
// directly, else through a filter already in the graph with a free input, else through filters of
// the platform table by merit, each of which may need more filters after it, down to a depth
// limit. Every attempt that fails takes back exactly what it added, so a failed call leaves the
// graph as it was.
#include <vector>

#include "quartz/filter_graph.h"
#include "quartz/platform_filters.h"

namespace platform {
namespace {

constexpr int kMaxDepth = 5;

struct Pins {
    std::vector<IPin*> pins;  // held
    ~Pins() {
        for (IPin* p : pins) p->Release();
    }
};

// The pins of one direction that are not connected.
void free_pins(IBaseFilter* filter, PIN_DIRECTION wanted, Pins* out) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) return;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        IPin* peer = nullptr;
        bool connected = SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
        if (peer) peer->Release();
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted && !connected) {
            out->pins.push_back(pin);
        } else {
            pin->Release();
        }
    }
    pins->Release();
}

bool has_output_pins(IBaseFilter* filter) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) return false;
    bool found = false;
    IPin* pin = nullptr;
    while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        found = SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT;
        pin->Release();
    }
    pins->Release();
    return found;
}

IBaseFilter* owner_of(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    return info.pFilter;
}

// True when the output offers a type the filter's inputs take.
bool offers_any(IPin* out, const std::vector<MediaTypePattern>& patterns) {
    IEnumMediaTypes* types = nullptr;
    if (FAILED(out->EnumMediaTypes(&types)) || !types) return true;
    bool any = false, matched = false;
    AM_MEDIA_TYPE* mt = nullptr;
    while (!matched && types->Next(1, &mt, nullptr) == S_OK) {
        any = true;
        for (const MediaTypePattern& p : patterns) {
            if (pattern_matches(p, *mt)) matched = true;
        }
        DeleteMediaType(mt);
    }
    types->Release();
    // A pin that names no types may still connect: let the filter's pins decide.
    return matched || !any;
}

void disconnect_pair(IPin* out, IPin* in) {
    out->Disconnect();
    in->Disconnect();
}

}  // namespace

STDMETHODIMP CFilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
    if (!ppinOut || !ppinIn) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!PinInGraph(ppinOut) || !PinInGraph(ppinIn)) return VFW_E_NOT_IN_GRAPH;
    IPin* peer = nullptr;
    if (SUCCEEDED(ppinOut->ConnectedTo(&peer)) && peer) {
        peer->Release();
        return VFW_E_ALREADY_CONNECTED;
    }
    return ConnectVia(ppinOut, ppinIn, kMaxDepth);
}

STDMETHODIMP CFilterGraph::Render(IPin* ppinOut) {
    if (!ppinOut) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!PinInGraph(ppinOut)) return VFW_E_NOT_IN_GRAPH;
    PIN_DIRECTION dir;
    if (FAILED(ppinOut->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    IPin* peer = nullptr;
    if (SUCCEEDED(ppinOut->ConnectedTo(&peer)) && peer) {
        peer->Release();
        return VFW_E_ALREADY_CONNECTED;
    }
    return RenderVia(ppinOut, kMaxDepth);
}

// in == nullptr: render (any renderer ends the chain).
HRESULT CFilterGraph::ContinueThrough(IBaseFilter* filter, IPin* in, int depth) {
    Pins outs;
    free_pins(filter, PINDIR_OUTPUT, &outs);
    if (!in) {
        if (!has_output_pins(filter)) return S_OK;
        bool some = false, all = true;
        for (IPin* o : outs.pins) {
            if (SUCCEEDED(RenderVia(o, depth))) {
                some = true;
            } else {
                all = false;
            }
        }
        if (!some) return VFW_E_CANNOT_RENDER;
        return all ? S_OK : VFW_S_PARTIAL_RENDER;
    }
    for (IPin* o : outs.pins) {
        if (SUCCEEDED(ConnectVia(o, in, depth))) return S_OK;
    }
    return VFW_E_CANNOT_CONNECT;
}

// Connects out to a free input of the candidate and goes on from its outputs; takes the
// connection back when that fails.
HRESULT CFilterGraph::TryIntermediate(IPin* out, IBaseFilter* candidate, IPin* in, int depth) {
    Pins inputs, freeOutputs;
    free_pins(candidate, PINDIR_INPUT, &inputs);
    free_pins(candidate, PINDIR_OUTPUT, &freeOutputs);
    for (IPin* cin : inputs.pins) {
        if (FAILED(out->Connect(cin, nullptr))) continue;
        HRESULT hr = ContinueThrough(candidate, in, depth - 1);
        if (SUCCEEDED(hr)) return hr;
        // Take back what the failed continuation connected downstream of the candidate.
        for (IPin* o : freeOutputs.pins) {
            IPin* peer = nullptr;
            if (SUCCEEDED(o->ConnectedTo(&peer)) && peer) {
                disconnect_pair(o, peer);
                peer->Release();
            }
        }
        disconnect_pair(out, cin);
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT CFilterGraph::ConnectVia(IPin* out, IPin* in, int depth) {
    HRESULT hrDirect = out->Connect(in, nullptr);
    if (SUCCEEDED(hrDirect)) return S_OK;
    if (depth <= 0) return hrDirect;

    IBaseFilter* self = owner_of(out);
    IBaseFilter* target = owner_of(in);
    // Filters already in the graph that could sit between the two.
    std::vector<IBaseFilter*> members;
    for (const Member& m : m_members) {
        if (m.filter != self && m.filter != target && has_output_pins(m.filter)) {
            m.filter->AddRef();
            members.push_back(m.filter);
        }
    }
    HRESULT hr = VFW_E_CANNOT_CONNECT;
    for (IBaseFilter* f : members) {
        if (SUCCEEDED(hr)) break;
        hr = TryIntermediate(out, f, in, depth);
    }
    for (IBaseFilter* f : members) f->Release();

    if (FAILED(hr)) {
        for (const PlatformFilter& candidate : platform_filters_by_merit()) {
            if (candidate.renderer || !offers_any(out, candidate.inputs)) continue;
            IBaseFilter* filter = nullptr;
            if (FAILED(candidate.create(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)))) continue;
            if (SUCCEEDED(AddFilter(filter, candidate.name))) {
                hr = TryIntermediate(out, filter, in, depth);
                if (FAILED(hr)) RemoveFilter(filter);
            }
            filter->Release();
            if (SUCCEEDED(hr)) break;
        }
    }
    if (self) self->Release();
    if (target) target->Release();
    return SUCCEEDED(hr) ? S_OK : (hrDirect == VFW_E_ALREADY_CONNECTED ? hrDirect : VFW_E_CANNOT_CONNECT);
}

HRESULT CFilterGraph::RenderVia(IPin* out, int depth) {
    IBaseFilter* self = owner_of(out);
    // Renderers already in the graph with a free input, directly or through other filters.
    std::vector<IPin*> targets;
    for (const Member& m : m_members) {
        if (m.filter == self || has_output_pins(m.filter)) continue;
        Pins inputs;
        free_pins(m.filter, PINDIR_INPUT, &inputs);
        for (IPin* p : inputs.pins) {
            p->AddRef();
            targets.push_back(p);
        }
    }
    HRESULT hr = VFW_E_CANNOT_RENDER;
    for (IPin* target : targets) {
        if (FAILED(hr) && SUCCEEDED(ConnectVia(out, target, depth))) hr = S_OK;
    }
    for (IPin* target : targets) target->Release();
    if (self) self->Release();
    if (SUCCEEDED(hr) || depth <= 0) return hr;

    // Platform filters by merit: a renderer ends the chain, anything else is rendered further.
    for (const PlatformFilter& candidate : platform_filters_by_merit()) {
        if (!offers_any(out, candidate.inputs)) continue;
        IBaseFilter* filter = nullptr;
        if (FAILED(candidate.create(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)))) continue;
        if (SUCCEEDED(AddFilter(filter, candidate.name))) {
            hr = TryIntermediate(out, filter, nullptr, depth);
            if (FAILED(hr)) RemoveFilter(filter);
        }
        filter->Release();
        if (SUCCEEDED(hr)) return hr;
    }
    return VFW_E_CANNOT_RENDER;
}

STDMETHODIMP CFilterGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                           IBaseFilter** ppFilter) {
    if (!lpcwstrFileName || !ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    IBaseFilter* source = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&source));
    if (FAILED(hr)) return hr;
    IFileSourceFilter* file = nullptr;
    hr = source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) {
        hr = file->Load(lpcwstrFileName, nullptr);
        file->Release();
    }
    if (SUCCEEDED(hr)) hr = AddFilter(source, lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName);
    if (FAILED(hr)) {
        source->Release();
        return hr;
    }
    *ppFilter = source;
    return S_OK;
}

STDMETHODIMP CFilterGraph::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR) {
    IBaseFilter* source = nullptr;
    HRESULT hr = AddSourceFilter(lpcwstrFile, nullptr, &source);
    if (FAILED(hr)) return hr;
    Pins outs;
    free_pins(source, PINDIR_OUTPUT, &outs);
    hr = VFW_E_CANNOT_RENDER;
    for (IPin* o : outs.pins) {
        if (SUCCEEDED(Render(o))) hr = S_OK;
    }
    if (FAILED(hr)) RemoveFilter(source);
    source->Release();
    return hr;
}

STDMETHODIMP CFilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }
STDMETHODIMP CFilterGraph::Abort() { return S_OK; }
STDMETHODIMP CFilterGraph::ShouldOperationContinue() { return S_OK; }

}  // namespace platform
