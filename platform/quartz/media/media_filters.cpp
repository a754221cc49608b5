// The FFmpeg filters as platform classes: CoCreateInstance finds them without any registration.
#include "quartz/media/media_filters.h"

#include <new>

#include "ole32/platform_classes.h"
#include "quartz/media/asf_reader.h"
#include "quartz/media/audio_decoder_filter.h"
#include "quartz/media/media_parser.h"
#include "quartz/media/pcm_converter_filter.h"

namespace {

template <class Filter>
HRESULT create_filter(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) Filter(pUnkOuter, &hr);
    if (!filter) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete filter;
        return hr;
    }
    // The object starts with no reference: hold one across the query so that a refused
    // interface deletes it.
    filter->NonDelegatingAddRef();
    hr = filter->NonDelegatingQueryInterface(riid, ppv);
    filter->NonDelegatingRelease();
    return hr;
}

const bool registered = [] {
    platform::register_platform_class(CLSID_MediaParser, &create_filter<CMediaParser>);
    platform::register_platform_class(CLSID_AudioDecoder, &create_filter<CAudioDecoderFilter>);
    platform::register_platform_class(CLSID_PcmConverter, &create_filter<CPcmConverterFilter>);
    platform::register_platform_class(CLSID_WMAsfReader, &create_filter<CWMAsfReader>);
    return true;
}();

}  // namespace
