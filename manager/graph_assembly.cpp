// Assembling the graph for the media file: the source by extension, the null renderer, then each
// selected acquirer directly ahead of the renderer, so that the acquirers chain in selection order.
#include "manager/InfogleanManager.h"

#include <new>

#include "manager/whole_seconds.h"

namespace {

// Video, MPEG systems and MIDI: nothing an acquirer can take a stream from.
const char* const kRefusedExtensions[] = {"dat", "mpv", "mpe", "mpeg", "mpg", "wmv",
                                          "asf", "avi", "mov", "qt",  "mid", "rmi"};

// The default reader may fail to come up once; it is asked this often before assembly gives up.
constexpr int kDefaultReaderAttempts = 3;

bool IsRefused(const std::string& extension) {
    for (const char* refused : kRefusedExtensions)
        if (extension == refused) return true;
    return false;
}

IBaseFilter* CreateFilter(REFCLSID clsid) {
    IBaseFilter* pFilter = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&pFilter))))
        return nullptr;
    return pFilter;
}

}  // namespace

HRESULT CInfogleanManager::LoadSource(LPCWSTR pwszMediaFile, const std::string& strExtension,
                                      IBaseFilter** ppSource) {
    *ppSource = nullptr;
    CComPtr<IBaseFilter> source;
    if (strExtension == "mp3") {
        source.Attach(CreateFilter(CLSID_Mp3SourceFilter));
        if (source) {
            {
                // Set and let go before the file is loaded.
                CComQIPtr<IMp3SourceOption> option(source.p);
                if (option) option->SetSourceOption(0);
            }
            // An MP3 file the suite's source cannot take still goes to the default reader.
            if (CGraph::LoadSourceFile(source, pwszMediaFile) != S_OK) source.Release();
        }
    } else if (strExtension == "wma" || strExtension == "wav") {
        source.Attach(CreateFilter(strExtension == "wma" ? CLSID_WMAsfReader : CLSID_AsyncReader));
        if (source) {
            HRESULT hr = CGraph::LoadSourceFile(source, pwszMediaFile);
            if (FAILED(hr)) return hr;
        }
    }
    if (!source) {
        for (int attempt = 0; attempt < kDefaultReaderAttempts && !source; ++attempt)
            source.Attach(CreateFilter(CLSID_AsyncReader));
        if (!source) return E_FAIL;
        if (CGraph::LoadSourceFile(source, pwszMediaFile) != S_OK) return E_FAIL;
    }
    *ppSource = source.Detach();
    return S_OK;
}

HRESULT CInfogleanManager::AssembleGraph(LPCWSTR pwszMediaFile, const std::string& strExtension) {
    if (IsRefused(strExtension)) {
        NotifyClient(ACQNOTIFY_UNSUPPORTED, nullptr);
        return E_FAIL;
    }
    CComPtr<IBaseFilter> source;
    HRESULT hr = LoadSource(pwszMediaFile, strExtension, &source);
    if (FAILED(hr)) return hr;
    m_GraphHost.AddFilter(source);

    CComPtr<IBaseFilter> nullRenderer;
    nullRenderer.Attach(CreateFilter(CLSID_NullRenderer));
    if (!nullRenderer) return E_FAIL;
    m_GraphHost.AddFilter(nullRenderer);

    HRESULT hrRender = m_GraphHost.RenderOutputPins(source);
    if (FAILED(hrRender)) {
        NotifyClient(ACQNOTIFY_UNSUPPORTED, nullptr);
        return E_FAIL;
    }

    for (ULONG i = 0; i < m_nAcquirers; ++i) {
        CComPtr<IInfogleaner> acquirer;
        if (FAILED(CoCreateInstance(m_pAcquirers[i].clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInfogleaner,
                                    reinterpret_cast<void**>(&acquirer))) ||
            !acquirer)
            continue;
        if (!SetAcquirerParameters(acquirer)) return E_OUTOFMEMORY;
        if (!AttachAcquirer(acquirer, nullRenderer)) continue;
        try {
            m_AttachedAcquirers.push_back(acquirer.p);
            acquirer.Detach();  // the list holds the creation reference now
        } catch (const std::bad_alloc&) {
            // Left in the stream but not held: it is released with the graph.
        }
    }

    if (m_AttachedAcquirers.empty()) {
        NotifyClient(ACQNOTIFY_UNSUPPORTED, nullptr);
        return E_FAIL;
    }
    return hrRender;
}

bool CInfogleanManager::SetAcquirerParameters(IInfogleaner* pAcquirer) {
    DWORD dwFlags = 0;
    pAcquirer->GetRequirements(&dwFlags);
    if (dwFlags & ACQREQ_FILENAME) {
        int bytes = WideCharToMultiByte(CP_ACP, 0, m_pwszMediaFile, -1, nullptr, 0, nullptr, nullptr);
        char* pszPath = new (std::nothrow) char[bytes > 0 ? bytes : 1];
        if (!pszPath) return false;
        pszPath[0] = '\0';
        if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, m_pwszMediaFile, -1, pszPath, bytes, nullptr, nullptr);
        pAcquirer->SetParameter(ACQPARAM_FILENAME, pszPath);
        delete[] pszPath;
    }
    if (dwFlags & ACQREQ_DURATION) {
        m_GraphHost.GetDuration(&m_dDuration);
        LONG lSeconds = TruncateToLong(m_dDuration);
        pAcquirer->SetParameter(ACQPARAM_DURATION, &lSeconds);
    }
    return true;
}

bool CInfogleanManager::AttachAcquirer(IInfogleaner* pAcquirer, IBaseFilter* pNullRenderer) {
    CComQIPtr<IBaseFilter> filter(pAcquirer);
    if (!filter) return false;
    m_GraphHost.AddFilter(filter);
    return m_GraphHost.InsertFilterBefore(filter, pNullRenderer);
}
