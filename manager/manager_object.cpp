// The manager's state and the client's set-up, start and stop.
#include "manager/InfogleanManager.h"

#include <afxwin.h>
#include <mbstring.h>

#include <cstring>
#include <new>

CInfogleanManager::CInfogleanManager() = default;

CInfogleanManager::~CInfogleanManager() {
    delete[] m_pAcquirers;
    delete[] m_pwszMediaFile;
    ReleaseAttachedAcquirers();
    // Nobody is told: neither the client nor the acquirers. The host then stops and empties the
    // graph and destroys its window.
}

bool CInfogleanManager::IsAcquirerSelected(REFCLSID clsid) const {
    for (ULONG i = 0; i < m_nAcquirers; ++i)
        if (std::memcmp(&m_pAcquirers[i].clsid, &clsid, sizeof(CLSID)) == 0) return true;
    return false;
}

void CInfogleanManager::ReleaseAttachedAcquirers() {
    for (IInfogleaner* p : m_AttachedAcquirers) p->Release();
    m_AttachedAcquirers.clear();
}

STDMETHODIMP CInfogleanManager::SetMediaFile(LPCSTR pszPath) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pszPath) return E_INVALIDARG;
    try {
        const char* dot = std::strrchr(pszPath, '.');
        std::string extension = dot ? std::string(dot + 1) : std::string();
        _mbslwr(reinterpret_cast<unsigned char*>(extension.data()));
        m_strExtension = std::move(extension);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }

    int chars = MultiByteToWideChar(CP_ACP, 0, pszPath, -1, nullptr, 0);
    delete[] m_pwszMediaFile;
    m_pwszMediaFile = chars > 0 ? new (std::nothrow) WCHAR[chars] : nullptr;
    if (!m_pwszMediaFile) return E_OUTOFMEMORY;
    MultiByteToWideChar(CP_ACP, 0, pszPath, -1, m_pwszMediaFile, chars);
    return S_OK;
}

STDMETHODIMP CInfogleanManager::AddAcquirers(const ACQUIRERINFO* pEntries, ULONG nCount) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pEntries || nCount == 0) return E_INVALIDARG;
    if (!m_pAcquirers) {
        // The first selection is taken as given, duplicates included.
        ACQUIRERINFO* pNew = new (std::nothrow) ACQUIRERINFO[nCount];
        if (!pNew) return E_OUTOFMEMORY;
        std::memcpy(pNew, pEntries, sizeof(ACQUIRERINFO) * nCount);
        m_pAcquirers = pNew;
        m_nAcquirers = nCount;
        return S_OK;
    }
    for (ULONG i = 0; i < nCount; ++i) {
        if (IsAcquirerSelected(pEntries[i].clsid)) continue;
        ACQUIRERINFO* pGrown = new (std::nothrow) ACQUIRERINFO[m_nAcquirers + 1];
        if (!pGrown) return E_OUTOFMEMORY;
        std::memcpy(pGrown, m_pAcquirers, sizeof(ACQUIRERINFO) * m_nAcquirers);
        delete[] m_pAcquirers;
        m_pAcquirers = pGrown;
        m_pAcquirers[m_nAcquirers++] = pEntries[i];
    }
    return S_OK;
}

STDMETHODIMP CInfogleanManager::RemoveAcquirers(const ACQUIRERINFO* pEntries, ULONG nCount) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pEntries || nCount == 0) return E_INVALIDARG;
    if (!m_pAcquirers) return S_OK;
    // The array keeps its size: an emptied selection still exists.
    for (ULONG i = 0; i < nCount; ++i) {
        ULONG kept = 0;
        for (ULONG j = 0; j < m_nAcquirers; ++j)
            if (std::memcmp(&m_pAcquirers[j].clsid, &pEntries[i].clsid, sizeof(CLSID)) != 0)
                m_pAcquirers[kept++] = m_pAcquirers[j];
        m_nAcquirers = kept;
    }
    return S_OK;
}

STDMETHODIMP CInfogleanManager::SetNotifyCallback(ACQUIRENOTIFYPROC pfnNotify, LONG_PTR user) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pfnNotify) return E_INVALIDARG;
    m_pfnAcquireNotify = pfnNotify;
    m_pAcquireNotifyUser = user;
    return S_OK;
}

STDMETHODIMP CInfogleanManager::StartAcquisition() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!m_pAcquirers || !m_pwszMediaFile) return E_FAIL;
    // A client may let go of the manager inside the notification that assembly sends.
    CComPtr<IInfogleanManager> keepAlive(this);

    ReleaseAttachedAcquirers();
    m_GraphHost.ClearGraph();
    m_GraphHost.SetCallback(&CInfogleanManager::GraphNotifyRelay, reinterpret_cast<LONG_PTR>(this));
    m_GraphHost.InitInterfaces();
    HRESULT hr = AssembleGraph(m_pwszMediaFile, m_strExtension);
    if (FAILED(hr)) return hr;
    m_GraphHost.GetDuration(&m_dDuration);
    m_GraphHost.SetCurrentPosition(0.0);
    // No reference clock: the stream flows as fast as it can be decoded.
    m_GraphHost.SetSyncSource(nullptr);
    return m_GraphHost.Run() ? S_OK : S_FALSE;
}

STDMETHODIMP CInfogleanManager::StopAcquisition() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return m_GraphHost.Stop() ? S_OK : S_FALSE;
}
