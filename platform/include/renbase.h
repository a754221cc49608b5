// The renderer base: one input pin that takes pushed samples. Samples wait in Paused until the
// filter runs and, with a reference clock, until their presentation time; without a clock they are
// rendered at once. The end of the stream sends EC_COMPLETE once running and past the last
// sample's end. The renderer's IMediaSeeking reports the position of the stream as rendered and
// passes everything else upstream.
#pragma once

#include <condition_variable>
#include <mutex>

#include "amfilter.h"
#include "ctlutil.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR pName);

    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // A pull-mode stream (MEDIATYPE_Stream) is never rendered: it has no samples to push.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

protected:
    CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter {
public:
    CBaseRenderer(REFCLSID RenderClass, const char* pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseRenderer() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME StartTime) override;
    // Paused without a sample waiting (and before the end of the stream) is still becoming
    // paused: VFW_S_STATE_INTERMEDIATE after waiting up to dwMSecs for one.
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;

    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    virtual HRESULT DoRenderSample(IMediaSample* pMediaSample) = 0;
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    virtual HRESULT OnStartStreaming();
    virtual HRESULT OnStopStreaming();
    virtual void OnReceiveFirstSample(IMediaSample* pMediaSample);

    // A failure of DoRenderSample aborts the stream (EC_ERRORABORT).
    virtual HRESULT Receive(IMediaSample* pMediaSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    CRendererInputPin* InputPin();

protected:
    // Waits until the filter runs and the clock reaches the stream time tStart; false when a stop
    // or a flush came first.
    bool WaitForRenderTime(bool timed, REFERENCE_TIME tStart);
    void WakeWaiters();
    void SendEndOfStream();

    CCritSec m_InterfaceLock;  // the filter's state
    CCritSec m_RendererLock;   // the stream: one sample or end of stream at a time
    std::mutex m_waitMutex;
    std::condition_variable m_waitChanged;
    bool m_bAbort = false;         // stop or flush: waiting samples give up
    bool m_bHaveSample = false;    // a sample arrived since the pause
    bool m_bEOS = false;           // end of stream received
    bool m_bEOSDelivered = false;  // EC_COMPLETE sent
    bool m_bStreaming = false;
    REFERENCE_TIME m_tLastStop = 0;
    bool m_bHaveLastStop = false;
    CRendererInputPin* m_pInputPin = nullptr;
    CRendererPosPassThru* m_pPosition = nullptr;
    IUnknown* m_pPositionUnk = nullptr;

    friend class CRendererInputPin;
};
