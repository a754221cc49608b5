// The media parser: libavformat on the bytes of an upstream IAsyncReader (the Async File Reader),
// one output pin of compressed audio per audio stream of the file. A file that libavformat cannot
// read, or that has no audio, refuses the input connection, so that rendering it fails.
#pragma once

#include "quartz/media/media_source.h"

class CMediaParser;

class CParserInputPin : public CBasePin {
public:
    CParserInputPin(CMediaParser* pFilter, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;

    // Nothing is pushed into a pin that pulls.
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

private:
    CMediaParser* m_pParser;
};

class CMediaParser : public CMediaSource {
public:
    CMediaParser(LPUNKNOWN pUnk, HRESULT* phr);
    ~CMediaParser() override;

    int GetPinCount() override { return 1 + OutputCount(); }
    CBasePin* GetPin(int n) override;

private:
    friend class CParserInputPin;
    CMediaStreamPin* CreateOutputPin(int streamIndex, int number, HRESULT* phr) override;

    CParserInputPin m_input;
};
