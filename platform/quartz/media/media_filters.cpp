// The FFmpeg filters as platform classes: CoCreateInstance finds them without any registration.
#include "quartz/media/media_filters.h"

#include <new>

#include "ole32/platform_classes.h"
#include "quartz/platform_filters.h"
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

// Intelligent connection tries the parser on a byte stream and the decoder on the parser's audio;
// the converter comes last, for PCM that a downstream filter will not take as it is.
const bool registered = [] {
    platform::register_platform_class(CLSID_MediaParser, &create_filter<CMediaParser>);
    platform::register_platform_class(CLSID_AudioDecoder, &create_filter<CAudioDecoderFilter>);
    platform::register_platform_class(CLSID_PcmConverter, &create_filter<CPcmConverterFilter>);
    platform::register_platform_class(CLSID_WMAsfReader, &create_filter<CWMAsfReader>);
    platform::register_platform_filter({CLSID_MediaParser, u"Media Parser", MERIT_NORMAL,
                                        {{MEDIATYPE_Stream, GUID_NULL}}, false,
                                        &create_filter<CMediaParser>});
    platform::register_platform_filter({CLSID_AudioDecoder, u"Audio Decoder", MERIT_NORMAL,
                                        {{MEDIATYPE_Audio, GUID_NULL}}, false,
                                        &create_filter<CAudioDecoderFilter>});
    platform::register_platform_filter({CLSID_PcmConverter, u"PCM Converter", MERIT_UNLIKELY,
                                        {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM},
                                         {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT}},
                                        false, &create_filter<CPcmConverterFilter>});
    return true;
}();

}  // namespace
