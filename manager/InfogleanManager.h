// CInfogleanManager: the COM object a client drives. It keeps the client's media file, acquirer
// selection and callback, assembles a graph for the file through its graph host, runs it, and
// relays the host's notifications to the client.
//
// An apartment object: every method, and every notification, on the thread that created it, which
// must pump messages while an acquisition runs.
#pragma once

#include <atlbase.h>
extern CComModule _Module;
#include <atlcom.h>

#include <InfogleanMgr.h>

#include <string>
#include <vector>

#include "graph/Graph.h"

// The registration script's resource identifier (type "REGISTRY").
#define IDR_INFOGLEANMANAGER 102

class CInfogleanManager : public IInfogleanManager,
                          public CComObjectRootEx<CComSingleThreadModel>,
                          public CComCoClass<CInfogleanManager, &CLSID_InfogleanManager> {
public:
    CInfogleanManager();
    ~CInfogleanManager();
    CInfogleanManager(const CInfogleanManager&) = delete;
    CInfogleanManager& operator=(const CInfogleanManager&) = delete;

    DECLARE_REGISTRY_RESOURCEID(IDR_INFOGLEANMANAGER)

    BEGIN_COM_MAP(CInfogleanManager)
    COM_INTERFACE_ENTRY(IInfogleanManager)
    END_COM_MAP()

    STDMETHOD(GetAvailableAcquirers)(ACQUIRERINFO** ppEntries, ULONG* pnCount) override;
    STDMETHOD(SetMediaFile)(LPCSTR pszPath) override;
    STDMETHOD(AddAcquirers)(const ACQUIRERINFO* pEntries, ULONG nCount) override;
    STDMETHOD(RemoveAcquirers)(const ACQUIRERINFO* pEntries, ULONG nCount) override;
    STDMETHOD(SetNotifyCallback)(ACQUIRENOTIFYPROC pfnNotify, LONG_PTR user) override;
    STDMETHOD(StartAcquisition)() override;
    STDMETHOD(StopAcquisition)() override;

    // The host callback; user is the manager.
    static void CALLBACK GraphNotifyRelay(WORD code, LPVOID param, LONG_PTR user);

private:
    void OnGraphNotify(WORD code, LPVOID param);
    void NotifyAcquisitionComplete();
    // Tells the client, if it gave a callback.
    void NotifyClient(LONG code, LPVOID param);

    HRESULT AssembleGraph(LPCWSTR pwszMediaFile, const std::string& strExtension);
    // The source for the extension, loaded; S_OK with *ppSource, or the failure to report.
    HRESULT LoadSource(LPCWSTR pwszMediaFile, const std::string& strExtension, IBaseFilter** ppSource);
    bool AttachAcquirer(IInfogleaner* pAcquirer, IBaseFilter* pNullRenderer);
    // Hands the acquirer the parameters it asks for; false when the file name had no memory.
    bool SetAcquirerParameters(IInfogleaner* pAcquirer);

    bool IsAcquirerSelected(REFCLSID clsid) const;
    void ReleaseAttachedAcquirers();

    ACQUIRERINFO* m_pAcquirers = nullptr;
    ULONG m_nAcquirers = 0;
    WCHAR* m_pwszMediaFile = nullptr;
    ACQUIRENOTIFYPROC m_pfnAcquireNotify = nullptr;
    LONG_PTR m_pAcquireNotifyUser = 0;
    CGraph m_GraphHost;
    // Until a duration read succeeds, 0: acquirers then get 0 and progress reports 0.
    double m_dDuration = 0.0;
    std::vector<IInfogleaner*> m_AttachedAcquirers;
    std::string m_strExtension;
};
