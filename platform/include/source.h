// The push source: a filter of output pins, each with a worker thread that fills buffers
// (FillBuffer) and delivers them downstream from the pause until the stop.
#pragma once

#include <vector>

#include "amfilter.h"

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(const char* pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr = nullptr);
    // Deletes the pins still added.
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    // A stream adds itself when made and removes itself when deleted.
    HRESULT AddPin(CSourceStream* pStream);
    HRESULT RemovePin(CSourceStream* pStream);

    CCritSec* pStateLock() { return &m_cStateLock; }

protected:
    std::vector<CSourceStream*> m_paStreams;
    CCritSec m_cStateLock;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    CSourceStream(const char* pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
    ~CSourceStream() override;

protected:
    // Fills the sample, times included; S_FALSE ends the stream (nothing is delivered), a failure
    // aborts it (EC_ERRORABORT).
    virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    // Each time the worker starts delivering (after a pause or a restart): NewSegment goes here.
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    // Pause from Stopped starts the worker, which delivers at once; Stop ends and joins it.
    HRESULT Active() override;
    HRESULT Inactive() override;

    enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
    HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
    HRESULT RunStream() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
    HRESULT PauseStream() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
    HRESULT StopStream() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }

    DWORD ThreadProc() override;
    virtual HRESULT DoBufferProcessingLoop();

    // The single type of GetMediaType(CMediaType*) unless a derived pin offers several.
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    virtual HRESULT GetMediaType(CMediaType* pMediaType);

    CSource* m_pFilter;
};
