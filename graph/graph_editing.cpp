// Editing the host's graph: pins by direction, connections, rendering, insertion ahead of a filter.
#include "graph/Graph.h"

#include <InfogleanMgr.h>
#include <atlbase.h>

namespace {

// Takes over the reference that comes with p.
template <class Interface>
CComPtr<Interface> Adopt(Interface* p) {
    CComPtr<Interface> held;
    held.Attach(p);
    return held;
}

}  // namespace


IPin* CGraph::GetPin(IBaseFilter* pFilter, PIN_DIRECTION dir) {
    if (!pFilter) return nullptr;
    CComPtr<IEnumPins> pins;
    if (FAILED(pFilter->EnumPins(&pins)) || !pins) return nullptr;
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
    CComPtr<IPin> out = Adopt(GetPin(pUpstream, PINDIR_OUTPUT));
    if (!out) return E_FAIL;
    CComPtr<IPin> in = Adopt(GetPin(pDownstream, PINDIR_INPUT));
    if (!in) return E_FAIL;
    if (bDirect) return m_pGraph->ConnectDirect(out.p, in.p, nullptr);
    return ConnectPins(out.p, in.p) ? S_OK : E_FAIL;
}

HRESULT CGraph::RenderOutputPins(IBaseFilter* pFilter) {
    if (!m_pGraph) return E_FAIL;
    if (!pFilter) return E_POINTER;
    CComPtr<IEnumPins> pins;
    HRESULT hr = pFilter->EnumPins(&pins);
    if (FAILED(hr)) return hr;
    if (!pins) return E_FAIL;
    // Free output pins are rendered; connected pins and free inputs are passed over. The first
    // failure ends the walk, and a walk that meets none ends with Next's S_FALSE.
    while (SUCCEEDED(hr)) {
        CComPtr<IPin> pin;
        hr = pins->Next(1, &pin, nullptr);
        if (hr != S_OK) break;
        CComPtr<IPin> peer;
        hr = pin->ConnectedTo(&peer);
        if (hr == VFW_E_NOT_CONNECTED) {
            PIN_DIRECTION dir;
            hr = pin->QueryDirection(&dir);
            if (hr == S_OK && dir == PINDIR_OUTPUT) hr = m_pGraph->Render(pin.p);
        }
    }
    return hr;
}

IBaseFilter* CGraph::GetUpstreamFilter(IBaseFilter* pFilter) {
    if (!pFilter) return nullptr;
    CComPtr<IPin> in = Adopt(GetPin(pFilter, PINDIR_INPUT));
    if (!in) return nullptr;
    CComPtr<IPin> peer;
    if (FAILED(in->ConnectedTo(&peer)) || !peer) return nullptr;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info))) return nullptr;
    return info.pFilter;
}

bool CGraph::DisconnectFilters(IBaseFilter* pUpstream, IBaseFilter* pDownstream) {
    if (!pUpstream || !pDownstream || !m_pGraph) return false;
    CComPtr<IPin> out = Adopt(GetPin(pUpstream, PINDIR_OUTPUT));
    CComPtr<IPin> in = Adopt(GetPin(pDownstream, PINDIR_INPUT));
    if (!out || !in) return false;
    Stop();
    HRESULT hrOut = m_pGraph->Disconnect(out.p);
    HRESULT hrIn = m_pGraph->Disconnect(in.p);
    return SUCCEEDED(hrOut) && SUCCEEDED(hrIn);
}

bool CGraph::InsertFilterBefore(IBaseFilter* pFilter, IBaseFilter* pDownstream) {
    if (!m_pGraph) return false;
    CComPtr<IBaseFilter> upstream = Adopt(GetUpstreamFilter(pDownstream));
    if (!DisconnectFilters(upstream.p, pDownstream)) return false;
    if (SUCCEEDED(ConnectFilters(upstream.p, pFilter, false)) && SUCCEEDED(ConnectFilters(pFilter, pDownstream, false)))
        return true;
    // A connection counted as failed may still have been made (a partial success), and either may
    // have put filters in between: every link at the four pins goes, whatever was reported.
    const struct {
        IBaseFilter* filter;
        PIN_DIRECTION dir;
    } ends[] = {{upstream.p, PINDIR_OUTPUT}, {pFilter, PINDIR_INPUT}, {pFilter, PINDIR_OUTPUT}, {pDownstream, PINDIR_INPUT}};
    for (const auto& end : ends) {
        CComPtr<IPin> pin = Adopt(GetPin(end.filter, end.dir));
        if (!pin) continue;
        CComPtr<IPin> peer;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) m_pGraph->Disconnect(peer.p);
        m_pGraph->Disconnect(pin.p);
    }
    // Put the stream back as it was, so that a filter that cannot go in costs only itself.
    ConnectFilters(upstream.p, pDownstream, false);
    return false;
}

HRESULT CGraph::AddFilter(IBaseFilter* pFilter) {
    if (!m_pGraph) return E_FAIL;
    return m_pGraph->AddFilter(pFilter, nullptr);
}

HRESULT CGraph::LoadSourceFile(IBaseFilter* pSource, LPCWSTR pwszPath) {
    {
        // Set and let go before the file is loaded.
        CComPtr<ISourceLoadOption> option;
        if (SUCCEEDED(pSource->QueryInterface(IID_ISourceLoadOption, reinterpret_cast<void**>(&option))) && option)
            option->SetLoadOption(1);
    }
    CComPtr<IFileSourceFilter> fileSource;
    if (FAILED(pSource->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&fileSource))) || !fileSource) return E_FAIL;
    return fileSource->Load(pwszPath, nullptr);
}
