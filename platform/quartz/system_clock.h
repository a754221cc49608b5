// The graph's default reference clock (CLSID_SystemClock): monotonic time in 100 ns units.
#pragma once

#include <streams.h>

namespace platform {

class CSystemClock : public CUnknown, public IReferenceClock {
public:
    CSystemClock(LPUNKNOWN pUnk);
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    // There are no kernel event objects on this platform to signal: renderers wait on the time
    // themselves, and advise requests are refused.
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

    static HRESULT Create(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv);
};

}  // namespace platform
