/*
 * Passes samples through a filter that works on them where they lie, so input and output share one
 * media type and, if possible, one allocator. The input pin offers upstream the allocator of the
 * downstream pin, and the output pin offers downstream the one upstream settled on. When both
 * sides end up with the same allocator, Receive hands the incoming sample itself to Transform and
 * on to Deliver. Otherwise, or when the filter writes and the buffers are read-only, it works on a
 * copy.
 */
#include <transip.h>

#include <cstring>

CTransInPlaceInputPin::CTransInPlaceInputPin(const char* pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                             LPCWSTR pName)
    : CTransformInputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

// Falls back to the base class's allocator when the output is unconnected or the downstream pin
// has none to give.
STDMETHODIMP CTransInPlaceInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (!ppAllocator) return E_POINTER;
    CAutoLock lock(m_pLock);
    CTransInPlaceOutputPin* out = static_cast<CTransInPlaceOutputPin*>(m_pTIPFilter->OutputPin());
    if (out->IsConnected() && out->PeekInputPin()) {
        HRESULT hr = out->PeekInputPin()->GetAllocator(ppAllocator);
        if (SUCCEEDED(hr)) return hr;
    }
    return CTransformInputPin::GetAllocator(ppAllocator);
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* pmt) {
    HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
    if (hr != S_OK) return hr;
    CBaseOutputPin* out = m_pTIPFilter->OutputPin();
    // The output carries the same type as the input, so a new input type also has to suit the pin
    // already connected downstream.
    if (out->IsConnected()) return out->GetConnected()->QueryAccept(pmt);
    return S_OK;
}

CTransInPlaceOutputPin::CTransInPlaceOutputPin(const char* pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                               LPCWSTR pName)
    : CTransformOutputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

// Tries the upstream allocator first. If it is unusable or downstream refuses it, the base class
// negotiates another, and Receive then copies each sample.
HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    *ppAlloc = nullptr;
    CTransInPlaceInputPin* in = static_cast<CTransInPlaceInputPin*>(m_pTIPFilter->InputPin());
    IMemAllocator* upstream = in->PeekAllocator();
    if (upstream) {
        // Read-only buffers stay read-only downstream, and a filter that writes cannot use them.
        BOOL readOnly = in->IsReadOnly();
        if (!(readOnly && m_pTIPFilter->ModifiesData()) && SUCCEEDED(pPin->NotifyAllocator(upstream, readOnly))) {
            *ppAlloc = upstream;
            // The caller gets a reference of its own, as it would from the base class.
            upstream->AddRef();
            return S_OK;
        }
    }
    return CTransformOutputPin::DecideAllocator(pPin, ppAlloc);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* pmt) {
    CTransformInputPin* in = m_pTIPFilter->InputPin();
    if (!in->IsConnected()) return E_INVALIDARG;
    if (!(*pmt == in->CurrentMediaType())) return S_FALSE;
    return m_pTIPFilter->CheckInputType(pmt);
}

HRESULT CTransInPlaceOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CTransformInputPin* in = m_pTIPFilter->InputPin();
    if (!in->IsConnected()) return E_UNEXPECTED;
    if (iPosition < 0) return E_INVALIDARG;
    // There is one type to offer, the input's current one, at position 0.
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(in->CurrentMediaType());
}

CTransInPlaceFilter::CTransInPlaceFilter(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT*,
                                         bool bModifiesData)
    : CTransformFilter(pName, pUnk, clsid), m_bModifiesData(bModifiesData) {}

CBasePin* CTransInPlaceFilter::GetPin(int n) {
    // The pins have to exist before the base class's GetPin runs, or it would create its own plain
    // transform pins.
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput = new CTransInPlaceInputPin("in-place input", this, &hr, OLESTR("Input"));
        m_pOutput = new CTransInPlaceOutputPin("in-place output", this, &hr, OLESTR("Output"));
    }
    return CTransformFilter::GetPin(n);
}

HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    return *mtIn == *mtOut ? CheckInputType(mtIn) : S_FALSE;
}

// Takes the larger value of each field. A request for 1 buffer of 1000 bytes against an upstream 4
// of 800 gives 4 of 1000. The floor of 1 keeps zero counts, sizes and alignments out of
// SetProperties.
HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
    // Only reached when downstream has an allocator of its own: give it the sizes upstream uses.
    ALLOCATOR_PROPERTIES request = *pProperties;
    IMemAllocator* upstream = InputPin()->PeekAllocator();
    if (upstream) {
        ALLOCATOR_PROPERTIES props;
        if (SUCCEEDED(upstream->GetProperties(&props))) {
            if (props.cBuffers > request.cBuffers) request.cBuffers = props.cBuffers;
            if (props.cbBuffer > request.cbBuffer) request.cbBuffer = props.cbBuffer;
            if (props.cbAlign > request.cbAlign) request.cbAlign = props.cbAlign;
        }
    }
    if (request.cBuffers < 1) request.cBuffers = 1;
    if (request.cbBuffer < 1) request.cbBuffer = 1;
    if (request.cbAlign < 1) request.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    return pAlloc->SetProperties(&request, &actual);
}

bool CTransInPlaceFilter::UsingDifferentAllocators() {
    return InputPin()->PeekAllocator() != OutputPin()->PeekAllocator();
}

// Returns a held copy with the source's data, times, flags and any media type change, or null when
// no buffer is to be had or the data does not fit.
IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* pSource) {
    IMediaSample* dest = nullptr;
    if (FAILED(InitializeOutputSample(pSource, &dest))) return nullptr;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    LONG length = pSource->GetActualDataLength();
    if (length > dest->GetSize() || FAILED(pSource->GetPointer(&from)) || FAILED(dest->GetPointer(&to))) {
        dest->Release();
        return nullptr;
    }
    std::memcpy(to, from, static_cast<size_t>(length));
    dest->SetActualDataLength(length);
    AM_MEDIA_TYPE* mt = nullptr;
    if (pSource->GetMediaType(&mt) == S_OK) {
        dest->SetMediaType(mt);
        // GetMediaType allocated this structure for the caller, so it is freed here once passed
        // on.
        DeleteMediaType(mt);
    }
    return dest;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* pSample) {
    // The read-only test matters even with a shared allocator: a filter that modifies data must
    // not write into such buffers.
    bool copy = UsingDifferentAllocators() || (m_bModifiesData && InputPin()->IsReadOnly());
    IMediaSample* sample = pSample;
    if (copy) {
        sample = Copy(pSample);
        if (!sample) return E_UNEXPECTED;
    }
    HRESULT hr = Transform(sample);
    if (FAILED(hr)) {
        AbortStream(hr);
    } else if (hr == S_OK) {
        m_bSampleSkipped = FALSE;
        hr = m_pOutput->Deliver(sample);
    } else {
        m_bSampleSkipped = TRUE;
        hr = S_OK;
    }
    // Only a copy is released; the incoming sample belongs to the caller.
    if (copy) sample->Release();
    return hr;
}
