#include <amfilter.h>

CBaseAllocator::CBaseAllocator(const char* pName, LPUNKNOWN pUnk, HRESULT*) : CUnknown(pName, pUnk) {}

CBaseAllocator::~CBaseAllocator() = default;

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    if (!pRequest || !pActual) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    if (static_cast<LONG>(m_lFree.size()) != m_lAllocated) return VFW_E_BUFFERS_OUTSTANDING;
    if (pRequest->cbAlign <= 0 || (pRequest->cbAlign & (pRequest->cbAlign - 1)) != 0) return VFW_E_BADALIGN;
    m_lCount = pRequest->cBuffers;
    m_lSize = pRequest->cbBuffer;
    m_lAlignment = pRequest->cbAlign;
    m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    *pActual = *pRequest;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (!pProps) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_mutex);
    pProps->cBuffers = m_lCount;
    pProps->cbBuffer = m_lSize;
    pProps->cbAlign = m_lAlignment;
    pProps->cbPrefix = m_lPrefix;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_bCommitted) return S_OK;
    if (m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
    m_bDecommitInProgress = FALSE;
    // Samples still out from before a decommit come back into the same pool, so it is only
    // remade when the sizes changed and nothing is out.
    if (m_bChanged || m_lAllocated == 0) {
        if (static_cast<LONG>(m_lFree.size()) != m_lAllocated) return VFW_E_BUFFERS_OUTSTANDING;
        Free();
        HRESULT hr = Alloc();
        if (FAILED(hr)) return hr;
        m_bChanged = FALSE;
    }
    m_bCommitted = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = FALSE;
    if (static_cast<LONG>(m_lFree.size()) == m_lAllocated) {
        Free();
    } else {
        m_bDecommitInProgress = TRUE;
    }
    m_freed.notify_all();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = nullptr;
    CMediaSample* sample = nullptr;
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        for (;;) {
            if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
            if (!m_lFree.empty()) break;
            if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            m_freed.wait(guard);
        }
        sample = m_lFree.back();
        m_lFree.pop_back();
    }
    NonDelegatingAddRef();
    sample->m_cRef = 1;
    *ppBuffer = sample;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (!pBuffer) return E_POINTER;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lFree.push_back(static_cast<CMediaSample*>(pBuffer));
        if (m_bDecommitInProgress && static_cast<LONG>(m_lFree.size()) == m_lAllocated) {
            Free();
            m_bDecommitInProgress = FALSE;
        }
        m_freed.notify_one();
    }
    NonDelegatingRelease();
    return S_OK;
}

CMemAllocator::CMemAllocator(const char* pName, LPUNKNOWN pUnk, HRESULT* phr) : CBaseAllocator(pName, pUnk, phr) {}

CMemAllocator::~CMemAllocator() { Free(); }

HRESULT CMemAllocator::Create(IMemAllocator** ppAllocator) {
    if (!ppAllocator) return E_POINTER;
    auto* allocator = new CMemAllocator("memory allocator", nullptr, nullptr);
    return allocator->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(ppAllocator));
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    if (!pRequest || !pActual) return E_POINTER;
    // Each buffer (prefix included) starts on the alignment.
    ALLOCATOR_PROPERTIES request = *pRequest;
    if (request.cbAlign <= 0) request.cbAlign = 1;
    LONG whole = request.cbBuffer + request.cbPrefix;
    LONG rounded = (whole + request.cbAlign - 1) / request.cbAlign * request.cbAlign;
    request.cbBuffer = rounded - request.cbPrefix;
    if (request.cBuffers <= 0) request.cBuffers = 1;
    return CBaseAllocator::SetProperties(&request, pActual);
}

HRESULT CMemAllocator::Alloc() {
    size_t stride = static_cast<size_t>(m_lSize) + static_cast<size_t>(m_lPrefix);
    size_t alignment = static_cast<size_t>(m_lAlignment);
    try {
        m_buffer.reset(new BYTE[stride * static_cast<size_t>(m_lCount) + alignment]);
        m_lFree.reserve(static_cast<size_t>(m_lCount));
    } catch (const std::bad_alloc&) {
        m_buffer.reset();
        return E_OUTOFMEMORY;
    }
    auto base = reinterpret_cast<uintptr_t>(m_buffer.get());
    BYTE* first = m_buffer.get() + ((alignment - base % alignment) % alignment);
    for (LONG i = 0; i < m_lCount; ++i) {
        BYTE* block = first + stride * static_cast<size_t>(i) + static_cast<size_t>(m_lPrefix);
        m_lFree.push_back(new CMediaSample("memory sample", this, nullptr, block, m_lSize));
    }
    m_lAllocated = m_lCount;
    return S_OK;
}

void CMemAllocator::Free() {
    for (CMediaSample* sample : m_lFree) delete sample;
    m_lFree.clear();
    m_lAllocated = 0;
    m_buffer.reset();
}
