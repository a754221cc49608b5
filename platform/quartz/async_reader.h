// The Async File Reader (CLSID_AsyncReader): IFileSourceFilter opens the file; its one output pin
// carries MEDIATYPE_Stream and is read by the filter downstream through IAsyncReader (pull mode).
// Requests are served as they are queued; WaitForNext hands them back in order.
#pragma once

#include <streams.h>

#include <atomic>
#include <deque>
#include <string>

namespace platform {

class CAsyncReaderFilter;

class CAsyncOutputPin : public CBasePin, public IAsyncReader {
public:
    CAsyncOutputPin(CAsyncReaderFilter* pFilter, CCritSec* pLock);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // A peer that never asks for IAsyncReader while connecting would wait for samples that are
    // never pushed: such a connection fails with VFW_E_NO_TRANSPORT.
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;

    STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                  IMemAllocator** ppActual) override;
    STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
    STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    // IAsyncReader's flush; IPin's of the same signature never reaches an output pin, so one
    // method serves both. Pending requests come back from WaitForNext with VFW_E_WRONG_STATE.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    struct Done {
        IMediaSample* sample;  // held
        DWORD_PTR user;
        HRESULT hr;
    };
    HRESULT ReadInto(IMediaSample* pSample);

    CAsyncReaderFilter* m_pReader;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<Done> m_completed;
    bool m_flushing = false;
    std::atomic<bool> m_queriedForReader{false};
};

class CAsyncReaderFilter : public CBaseFilter, public IFileSourceFilter {
public:
    explicit CAsyncReaderFilter(LPUNKNOWN pUnk);
    ~CAsyncReaderFilter() override;

    static HRESULT Create(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // No pin until a file is loaded.
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // HRESULT_FROM_WIN32 of the Windows error: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
    // ERROR_ACCESS_DENIED (also for a folder), ERROR_READ_FAULT for anything else.
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // Reads at most length bytes at the position; the count read, or -1 on an error.
    LONG ReadAt(LONGLONG position, LONG length, BYTE* buffer);
    LONGLONG FileSize() const { return m_size; }
    const CMediaType& StreamType() const { return m_mt; }

private:
    CCritSec m_lock;
    CAsyncOutputPin m_pin;
    int m_fd = -1;
    LONGLONG m_size = 0;
    std::u16string m_fileName;
    CMediaType m_mt;
};

}  // namespace platform
