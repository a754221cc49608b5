// The Null Renderer (CLSID_NullRenderer): takes any pushed media type and discards the samples;
// the base renderer tracks the position and sends EC_COMPLETE at the end of the stream.
#include <streams.h>

#include "ole32/platform_classes.h"

namespace platform {
namespace {

class CNullRenderer : public CBaseRenderer {
public:
    explicit CNullRenderer(LPUNKNOWN pUnk) : CBaseRenderer(CLSID_NullRenderer, "null renderer", pUnk, nullptr) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

HRESULT create_null_renderer(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* renderer = new CNullRenderer(pUnkOuter);
    renderer->NonDelegatingAddRef();
    HRESULT hr = renderer->NonDelegatingQueryInterface(riid, ppv);
    renderer->NonDelegatingRelease();
    return hr;
}

const bool registered = (register_platform_class(CLSID_NullRenderer, &create_null_renderer), true);

}  // namespace
}  // namespace platform
