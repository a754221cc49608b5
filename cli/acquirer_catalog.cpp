/*
 * Builds the list of installed acquirers by joining three sources: the manager's own entries, the
 * module path from each component's record and, on request, a trial creation through COM.
 * ReadInstalledAcquirers drives the two helpers once per entry and fills the caller's vector,
 * which the lookup and the name list then work on without asking the manager again.
 */
#include "acquirer_catalog.h"

#include <strings.h>

#include <dshow.h>

#include "VNComponentLib.h"
#include "com_client.h"

namespace cli {

namespace {

std::string ComponentModule(REFCLSID clsid) {
    tagVNVALUETYPE type = VNVALUETYPE_UNKNOWN;
    // The zeroed buffer is offered one byte short, so the path is terminated whatever the call
    // writes.
    BYTE path[4096] = {};
    DWORD size = 0;
    if (VNRetrieveComponentPropertyValue(clsid, "File", &type, path, sizeof path - 1, &size) != VNINTRFC_SUCCESS ||
        type != VNVALUETYPE_STRING)
        return {};
    return reinterpret_cast<const char*>(path);
}

// Created as the manager creates an acquirer (IInfogleaner, in-process), then asked for the filter
// the manager puts into the graph.
std::string CreationProblem(REFCLSID clsid) {
    IInfogleaner* acquirer = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInfogleaner,
                                  reinterpret_cast<void**>(&acquirer));
    // A success code with a null pointer is reported as E_NOINTERFACE, since the code itself would
    // describe no failure.
    if (FAILED(hr) || !acquirer) return DescribeCreationFailure(FAILED(hr) ? hr : E_NOINTERFACE, RegisteredServerPath(clsid));
    IBaseFilter* filter = nullptr;
    hr = acquirer->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    acquirer->Release();
    if (FAILED(hr) || !filter) return "the object is not a media filter (no IBaseFilter)";
    filter->Release();
    return {};
}

}  // namespace

HRESULT ReadInstalledAcquirers(IInfogleanManager* manager, bool diagnose, std::vector<InstalledAcquirer>& acquirers) {
    acquirers.clear();
    ACQUIRERINFO* entries = nullptr;
    ULONG count = 0;
    HRESULT hr = manager->GetAvailableAcquirers(&entries, &count);
    if (FAILED(hr)) return hr;
    for (ULONG i = 0; i < count; ++i) {
        InstalledAcquirer a;
        a.info = entries[i];
        // The fixed-size name is cut at its last byte before it is read as a C string.
        a.info.szName[sizeof a.info.szName - 1] = '\0';
        a.name = a.info.szName;
        a.clsid = GuidText(a.info.clsid);
        a.module = ComponentModule(a.info.clsid);
        if (diagnose) a.problem = CreationProblem(a.info.clsid);
        acquirers.push_back(std::move(a));
    }
    // The array is the caller's to free; the entries were copied by value, so the results do not
    // depend on it.
    CoTaskMemFree(entries);
    return S_OK;
}

// The first match wins when names repeat. The pointer leads into the vector and is valid only
// while that is left unchanged.
const InstalledAcquirer* FindAcquirer(const std::vector<InstalledAcquirer>& acquirers, const std::string& name) {
    for (const InstalledAcquirer& a : acquirers)
        if (strcasecmp(a.name.c_str(), name.c_str()) == 0) return &a;
    return nullptr;
}

std::string AcquirerNames(const std::vector<InstalledAcquirer>& acquirers) {
    std::string names;
    for (const InstalledAcquirer& a : acquirers) names += (names.empty() ? "" : ", ") + a.name;
    return names;
}

}  // namespace cli
