// The WM ASF Reader: a source filter that opens an ASF (WMA) file itself and has decoded PCM audio
// on its output pins, one per audio stream.
#pragma once

#include <string>

#include "quartz/media/media_source.h"

class CWMAsfReader : public CMediaSource, public IFileSourceFilter {
public:
    CWMAsfReader(LPUNKNOWN pUnk, HRESULT* phr);
    ~CWMAsfReader() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // HRESULT_FROM_WIN32 of the file system's answer when the file does not open,
    // VFW_E_INVALID_FILE_FORMAT when it is no ASF file, VFW_E_UNSUPPORTED_AUDIO when it has no
    // audio that decodes, E_UNEXPECTED when a file is loaded already.
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    int GetPinCount() override { return OutputCount(); }
    CBasePin* GetPin(int n) override { return Output(n); }

private:
    CMediaStreamPin* CreateOutputPin(int streamIndex, int number, HRESULT* phr) override;

    std::u16string m_fileName;
};
