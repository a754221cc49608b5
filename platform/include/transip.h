// The transform-in-place filter: it sees each sample and passes the same buffer on. Upstream and
// downstream share one allocator, so nothing is copied; only when the two sides could not agree on
// one allocator (or upstream's buffers are read-only and the filter writes) is a sample copied.
#pragma once

#include "transfrm.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin {
public:
    CTransInPlaceInputPin(const char* pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

    // The downstream pin's allocator once the output is connected, so that the buffers upstream
    // fills are the ones delivered.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    // The type must suit the filter and, when the output is connected, the downstream pin.
    HRESULT CheckMediaType(const CMediaType* pmt) override;

protected:
    CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceOutputPin : public CTransformOutputPin {
public:
    CTransInPlaceOutputPin(const char* pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

    // Offers the input's allocator downstream first.
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
    // The output carries the input's type and nothing else.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

protected:
    CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceFilter : public CTransformFilter {
public:
    // bModifiesData false says the filter only reads the samples (then read-only buffers are fine).
    CTransInPlaceFilter(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool bModifiesData = true);

    CBasePin* GetPin(int n) override;

    virtual HRESULT Transform(IMediaSample* pSample) = 0;

    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT GetMediaType(int, CMediaType*) override { return E_UNEXPECTED; }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
    HRESULT Receive(IMediaSample* pSample) override;

    BOOL TypesMatch() { return InputPin()->CurrentMediaType() == OutputPin()->CurrentMediaType(); }
    bool ModifiesData() const { return m_bModifiesData; }

protected:
    // A delivery buffer holding a copy of the sample's data and properties.
    IMediaSample* Copy(IMediaSample* pSource);
    bool UsingDifferentAllocators();

    bool m_bModifiesData;
    friend class CTransInPlaceInputPin;
    friend class CTransInPlaceOutputPin;
};
