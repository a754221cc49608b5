// The pin and media-type enumerators the base classes hand out.
#pragma once

#include <amfilter.h>

#include <vector>

// A snapshot of a filter's pins, taken when made. It holds the filter, and reports
// VFW_E_ENUM_OUT_OF_SYNC once the filter's pins changed; Reset takes a new snapshot.
class CEnumPins : public IEnumPins {
public:
    explicit CEnumPins(CBaseFilter* pFilter, const CEnumPins* pCopyFrom = nullptr);
    virtual ~CEnumPins();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

private:
    void TakeSnapshot();
    CBaseFilter* m_pFilter;
    std::vector<CBasePin*> m_pins;
    size_t m_position = 0;
    LONG m_version = 0;
    volatile LONG m_cRef = 1;
};

// The types a pin prefers (its GetMediaType positions), handed out as task-memory copies.
class CEnumMediaTypes : public IEnumMediaTypes {
public:
    explicit CEnumMediaTypes(CBasePin* pPin, int position = 0);
    virtual ~CEnumMediaTypes();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    CBasePin* m_pPin;
    int m_position;
    volatile LONG m_cRef = 1;
};
