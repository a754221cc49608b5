// The installed acquirers: every component of the category "CATEGORY_Infogleaner", read anew from
// the component database at each call, handed out in task memory that the client frees.
#include "manager/InfogleanManager.h"

#include <afxwin.h>
#include <VNComponentLib.h>

#include <cstring>
#include <new>

namespace {
const char kAcquirerCategory[] = "CATEGORY_Infogleaner";
}

STDMETHODIMP CInfogleanManager::GetAvailableAcquirers(ACQUIRERINFO** ppEntries, ULONG* pnCount) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!ppEntries || !pnCount) return E_POINTER;
    *ppEntries = nullptr;
    *pnCount = 0;

    DWORD dwCount = 0;
    if (VNEnumComponents(kAcquirerCategory, nullptr, &dwCount) != VNINTRFC_SUCCESS || dwCount == 0) return S_FALSE;
    CLSID* pClsids = new (std::nothrow) CLSID[dwCount];
    if (!pClsids) return E_OUTOFMEMORY;
    // The category may have changed since the count: the second read is what is handed out.
    if (VNEnumComponents(kAcquirerCategory, pClsids, &dwCount) != VNINTRFC_SUCCESS) {
        delete[] pClsids;
        return S_FALSE;
    }
    auto* pEntries = static_cast<ACQUIRERINFO*>(CoTaskMemAlloc(sizeof(ACQUIRERINFO) * dwCount));
    if (!pEntries) {
        delete[] pClsids;
        return E_OUTOFMEMORY;
    }
    // Task memory comes as the heap left it: none of that may reach the client.
    std::memset(pEntries, 0, sizeof(ACQUIRERINFO) * dwCount);
    char szName[256];
    for (DWORD i = 0; i < dwCount; ++i) {
        DWORD dwRequired = 0;
        // A failed read may leave anything in the buffer, or the previous entry's name: such a
        // component gets the empty name.
        if (VNGetComponentFriendlyName(pClsids[i], szName, sizeof szName, &dwRequired) != VNINTRFC_SUCCESS)
            szName[0] = '\0';
        szName[sizeof szName - 1] = '\0';
        pEntries[i].clsid = pClsids[i];
        std::memcpy(pEntries[i].szName, szName, std::strlen(szName) + 1);
    }
    delete[] pClsids;
    *ppEntries = pEntries;
    *pnCount = dwCount;
    return S_OK;
}
