// Editing the host's graph: pins by direction, connections, rendering, insertion ahead of a filter.
#include "graph/Graph.h"

#include <InfogleanMgr.h>

namespace {

// Releases the interface it holds when it goes.
template <class Interface>
class Held {
public:
    explicit Held(Interface* p = nullptr) : m_p(p) {}
    ~Held() {
        if (m_p) m_p->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Interface* get() const { return m_p; }
    Interface** put() { return &m_p; }
    void** put_void() { return reinterpret_cast<void**>(&m_p); }
    Interface* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    Interface* m_p;
};

}  // namespace

IPin* CGraph::GetPin(IBaseFilter* pFilter, PIN_DIRECTION dir) {
    if (!pFilter) return nullptr;
    Held<IEnumPins> pins;
    if (FAILED(pFilter->EnumPins(pins.put())) || !pins) return nullptr;
    IPin* pPin = nullptr;
    while (pins->Next(1, &pPin, nullptr) == S_OK) {
        PIN_DIRECTION pinDir;
        if (pPin->QueryDirection(&pinDir) == S_OK && pinDir == dir) return pPin;
        pPin->Release();
        pPin = nullptr;
    }
    return nullptr;
}

bool CGraph::ConnectPins(IPin* pOut, IPin* pIn) {
    if (!m_pGraph || !pOut || !pIn) return false;
    // Only S_OK: a partial success still leaves the stream in doubt.
    return m_pGraph->Connect(pOut, pIn) == S_OK;
}

HRESULT CGraph::ConnectFilters(IBaseFilter* pUpstream, IBaseFilter* pDownstream, bool bDirect) {
    if (!m_pGraph || !pUpstream || !pDownstream) return E_FAIL;
    Held<IPin> out(GetPin(pUpstream, PINDIR_OUTPUT));
    if (!out) return E_FAIL;
    Held<IPin> in(GetPin(pDownstream, PINDIR_INPUT));
    if (!in) return E_FAIL;
    if (bDirect) return m_pGraph->ConnectDirect(out.get(), in.get(), nullptr);
    return ConnectPins(out.get(), in.get()) ? S_OK : E_FAIL;
}

HRESULT CGraph::RenderOutputPins(IBaseFilter* pFilter) {
    if (!m_pGraph) return E_FAIL;
    if (!pFilter) return E_POINTER;
    Held<IEnumPins> pins;
    HRESULT hr = pFilter->EnumPins(pins.put());
    if (FAILED(hr)) return hr;
    if (!pins) return E_FAIL;
    // Free output pins are rendered; connected pins and free inputs are passed over. The first
    // failure ends the walk, and a walk that meets none ends with Next's S_FALSE.
    while (SUCCEEDED(hr)) {
        Held<IPin> pin;
        hr = pins->Next(1, pin.put(), nullptr);
        if (hr != S_OK) break;
        Held<IPin> peer;
        hr = pin->ConnectedTo(peer.put());
        if (hr == VFW_E_NOT_CONNECTED) {
            PIN_DIRECTION dir;
            hr = pin->QueryDirection(&dir);
            if (hr == S_OK && dir == PINDIR_OUTPUT) hr = m_pGraph->Render(pin.get());
        }
    }
    return hr;
}

IBaseFilter* CGraph::GetUpstreamFilter(IBaseFilter* pFilter) {
    if (!pFilter) return nullptr;
    Held<IPin> in(GetPin(pFilter, PINDIR_INPUT));
    if (!in) return nullptr;
    Held<IPin> peer;
    if (FAILED(in->ConnectedTo(peer.put())) || !peer) return nullptr;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info))) return nullptr;
    return info.pFilter;
}

bool CGraph::DisconnectFilters(IBaseFilter* pUpstream, IBaseFilter* pDownstream) {
    if (!pUpstream || !pDownstream || !m_pGraph) return false;
    Held<IPin> out(GetPin(pUpstream, PINDIR_OUTPUT));
    Held<IPin> in(GetPin(pDownstream, PINDIR_INPUT));
    if (!out || !in) return false;
    Stop();
    HRESULT hrOut = m_pGraph->Disconnect(out.get());
    HRESULT hrIn = m_pGraph->Disconnect(in.get());
    return SUCCEEDED(hrOut) && SUCCEEDED(hrIn);
}

bool CGraph::InsertFilterBefore(IBaseFilter* pFilter, IBaseFilter* pDownstream) {
    if (!m_pGraph) return false;
    Held<IBaseFilter> upstream(GetUpstreamFilter(pDownstream));
    if (!DisconnectFilters(upstream.get(), pDownstream)) return false;
    if (SUCCEEDED(ConnectFilters(upstream.get(), pFilter, false))) {
        if (SUCCEEDED(ConnectFilters(pFilter, pDownstream, false))) return true;
        // Whatever the first connection put between the upstream filter and pFilter goes too.
        Held<IPin> out(GetPin(upstream.get(), PINDIR_OUTPUT));
        Held<IPin> in(GetPin(pFilter, PINDIR_INPUT));
        Held<IPin> outPeer;
        Held<IPin> inPeer;
        if (out && SUCCEEDED(out->ConnectedTo(outPeer.put())) && outPeer) m_pGraph->Disconnect(outPeer.get());
        if (in && SUCCEEDED(in->ConnectedTo(inPeer.put())) && inPeer) m_pGraph->Disconnect(inPeer.get());
        if (out) m_pGraph->Disconnect(out.get());
        if (in) m_pGraph->Disconnect(in.get());
    }
    // Put the stream back as it was, so that a filter that cannot go in costs only itself.
    ConnectFilters(upstream.get(), pDownstream, false);
    return false;
}

HRESULT CGraph::AddFilter(IBaseFilter* pFilter) {
    if (!m_pGraph) return E_FAIL;
    return m_pGraph->AddFilter(pFilter, nullptr);
}

HRESULT CGraph::LoadSourceFile(IBaseFilter* pSource, LPCWSTR pwszPath) {
    Held<ISourceLoadOption> option;
    if (SUCCEEDED(pSource->QueryInterface(IID_ISourceLoadOption, option.put_void())) && option)
        option->SetLoadOption(1);
    Held<IFileSourceFilter> fileSource;
    if (FAILED(pSource->QueryInterface(IID_IFileSourceFilter, fileSource.put_void())) || !fileSource) return E_FAIL;
    return fileSource->Load(pwszPath, nullptr);
}
