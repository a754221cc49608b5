#include "quartz/async_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "kernel32/prefix.h"
#include "ole32/platform_classes.h"
#include "quartz/baseclasses/task_string.h"

namespace platform {
namespace {

constexpr LONGLONG kUnits = 10000000;

HRESULT open_error(int error) {
    switch (error) {
        case ENOENT: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        case ENOTDIR:
        case ENAMETOOLONG: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        case EACCES:
        case EPERM:
        case EISDIR: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        case EMFILE:
        case ENFILE: return HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES);
        default: return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    }
}

std::string to_utf8(LPCOLESTR wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
    text.resize(static_cast<size_t>(n - 1));
    return text;
}

}  // namespace

CAsyncOutputPin::CAsyncOutputPin(CAsyncReaderFilter* pFilter, CCritSec* pLock)
    : CBasePin("async reader output", pFilter, pLock, nullptr, u"Output", PINDIR_OUTPUT), m_pReader(pFilter) {}

STDMETHODIMP CAsyncOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAsyncReader) {
        m_queriedForReader = true;
        return GetInterface(static_cast<IAsyncReader*>(this), ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAsyncOutputPin::CheckConnect(IPin* pPin) {
    m_queriedForReader = false;
    return CBasePin::CheckConnect(pPin);
}

HRESULT CAsyncOutputPin::CompleteConnect(IPin* pReceivePin) {
    if (!m_queriedForReader) return VFW_E_NO_TRANSPORT;
    return CBasePin::CompleteConnect(pReceivePin);
}

HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType* pmt) {
    return *pmt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

HRESULT CAsyncOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(m_pReader->StreamType());
}

STDMETHODIMP CAsyncOutputPin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                               IMemAllocator** ppActual) {
    if (!pProps || !ppActual) return E_POINTER;
    *ppActual = nullptr;
    ALLOCATOR_PROPERTIES actual;
    if (pPreferred && SUCCEEDED(pPreferred->SetProperties(pProps, &actual))) {
        pPreferred->AddRef();
        *ppActual = pPreferred;
        return S_OK;
    }
    IMemAllocator* allocator = nullptr;
    HRESULT hr = CMemAllocator::Create(&allocator);
    if (FAILED(hr)) return hr;
    hr = allocator->SetProperties(pProps, &actual);
    if (FAILED(hr)) {
        allocator->Release();
        return hr;
    }
    *ppActual = allocator;
    return S_OK;
}

HRESULT CAsyncOutputPin::ReadInto(IMediaSample* pSample) {
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(pSample->GetTime(&start, &stop))) return VFW_E_SAMPLE_TIME_NOT_SET;
    LONGLONG position = start / kUnits;
    LONGLONG wanted = stop / kUnits - position;
    if (position < 0 || wanted < 0 || wanted > pSample->GetSize()) return E_INVALIDARG;
    BYTE* buffer = nullptr;
    pSample->GetPointer(&buffer);
    LONG got = m_pReader->ReadAt(position, static_cast<LONG>(wanted), buffer);
    if (got < 0) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    pSample->SetActualDataLength(got);
    // A short read at the end of the file says where the data really ends.
    if (got < wanted) {
        REFERENCE_TIME end = (position + got) * kUnits;
        pSample->SetTime(&start, &end);
        return S_FALSE;
    }
    return S_OK;
}

STDMETHODIMP CAsyncOutputPin::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
    if (!pSample) return E_POINTER;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_flushing) return VFW_E_WRONG_STATE;
    }
    HRESULT hr = ReadInto(pSample);
    if (hr == E_INVALIDARG || hr == VFW_E_SAMPLE_TIME_NOT_SET) return hr;
    pSample->AddRef();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_completed.push_back({pSample, dwUser, hr});
    m_done.notify_all();
    return S_OK;
}

STDMETHODIMP CAsyncOutputPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
    if (!ppSample || !pdwUser) return E_POINTER;
    *ppSample = nullptr;
    *pdwUser = 0;
    std::unique_lock<std::mutex> guard(m_mutex);
    auto ready = [this] { return !m_completed.empty() || m_flushing; };
    if (dwTimeout == INFINITE) {
        m_done.wait(guard, ready);
    } else if (!m_done.wait_for(guard, std::chrono::milliseconds(dwTimeout), ready)) {
        return VFW_E_TIMEOUT;
    }
    if (m_completed.empty()) return VFW_E_WRONG_STATE;
    Done done = m_completed.front();
    m_completed.pop_front();
    *ppSample = done.sample;  // the queue's reference passes to the caller
    *pdwUser = done.user;
    return m_flushing ? VFW_E_WRONG_STATE : done.hr;
}

STDMETHODIMP CAsyncOutputPin::SyncReadAligned(IMediaSample* pSample) {
    if (!pSample) return E_POINTER;
    return ReadInto(pSample);
}

STDMETHODIMP CAsyncOutputPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    if (!pBuffer && lLength > 0) return E_POINTER;
    if (llPosition < 0 || lLength < 0) return E_INVALIDARG;
    LONG got = m_pReader->ReadAt(llPosition, lLength, pBuffer);
    if (got < 0) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    return got == lLength ? S_OK : S_FALSE;
}

STDMETHODIMP CAsyncOutputPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    if (!pTotal || !pAvailable) return E_POINTER;
    *pTotal = *pAvailable = m_pReader->FileSize();
    return S_OK;
}

STDMETHODIMP CAsyncOutputPin::BeginFlush() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_flushing = true;
    m_done.notify_all();
    return S_OK;
}

STDMETHODIMP CAsyncOutputPin::EndFlush() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_flushing = false;
    return S_OK;
}

CAsyncReaderFilter::CAsyncReaderFilter(LPUNKNOWN pUnk)
    : CBaseFilter("async file reader", pUnk, &m_lock, CLSID_AsyncReader), m_pin(this, &m_lock) {
    m_mt.SetType(&MEDIATYPE_Stream);
    m_mt.SetSubtype(&MEDIASUBTYPE_NULL);
    m_mt.SetFormatType(&FORMAT_None);
    m_mt.SetTemporalCompression(TRUE);
}

CAsyncReaderFilter::~CAsyncReaderFilter() {
    if (m_fd >= 0) close(m_fd);
}

HRESULT CAsyncReaderFilter::Create(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* reader = new CAsyncReaderFilter(pUnkOuter);
    reader->NonDelegatingAddRef();
    HRESULT hr = reader->NonDelegatingQueryInterface(riid, ppv);
    reader->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CAsyncReaderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CAsyncReaderFilter::GetPinCount() { return m_fd >= 0 ? 1 : 0; }

CBasePin* CAsyncReaderFilter::GetPin(int n) { return n == 0 && m_fd >= 0 ? &m_pin : nullptr; }

STDMETHODIMP CAsyncReaderFilter::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
    if (!pszFileName) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_pin.IsConnected()) return VFW_E_ALREADY_CONNECTED;
    std::string path = native_path(to_utf8(pszFileName));
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return open_error(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        HRESULT hr = S_ISDIR(st.st_mode) ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) : open_error(errno);
        close(fd);
        return hr;
    }
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
    m_size = st.st_size;
    m_fileName = pszFileName;
    if (pmt) {
        m_mt = *pmt;
    }
    IncrementPinVersion();
    return S_OK;
}

STDMETHODIMP CAsyncReaderFilter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    if (!ppszFileName) return E_POINTER;
    CAutoLock lock(&m_lock);
    *ppszFileName = nullptr;
    if (m_fd < 0) return E_FAIL;
    *ppszFileName = task_string(m_fileName);
    if (!*ppszFileName) return E_OUTOFMEMORY;
    if (pmt) return CopyMediaType(pmt, &m_mt);
    return S_OK;
}

LONG CAsyncReaderFilter::ReadAt(LONGLONG position, LONG length, BYTE* buffer) {
    LONG total = 0;
    while (total < length) {
        ssize_t n = pread(m_fd, buffer + total, static_cast<size_t>(length - total), static_cast<off_t>(position + total));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        total += static_cast<LONG>(n);
    }
    return total;
}

namespace {
const bool registered = (register_platform_class(CLSID_AsyncReader, &CAsyncReaderFilter::Create), true);
}  // namespace

}  // namespace platform
