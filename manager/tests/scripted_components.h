// Scripted stand-ins for what assembly creates by CLSID, put in place with a ClassRegistration for
// the cases a real graph cannot give: sources whose load fails with a chosen code, an MP3 source
// that is missing, acquirers with chosen requirements, one that is no filter, one without an input.
// Each writes what was done to it into a shared journal.
#pragma once

#include <InfogleanMgr.h>
#include <dshow.h>

#include <functional>
#include <string>
#include <vector>

#include "scripted_graph.h"

namespace managertest {

using Journal = std::vector<std::string>;

// A file source with one free output pin; Load answers loadResult. Its option interfaces are
// answered when asked for, each as an object of its own, so that Load can tell whether one is
// still held.
class ScriptedSource : public graphtest::ScriptedFilter, public IFileSourceFilter {
public:
    ScriptedSource(std::string name, HRESULT loadResult, Journal* journal);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

    void SetLoadOption(LONG value);
    void SetSourceOption(LONG value);
    // Option interfaces handed out and not yet released.
    int optionsHeld = 0;

private:
    std::string m_name;
    HRESULT m_loadResult;
    Journal* m_journal;
};

struct AcquirerScript {
    std::string name;
    DWORD requirements = 0;
    bool isFilter = true;
    bool hasInput = true;
    // Runs inside OnAcquisitionComplete, after the journal has the call.
    std::function<void()> onComplete{};
};

// An acquirer: IInfogleaner, and (unless scripted otherwise) a filter with an input and an output.
class ScriptedAcquirer : public graphtest::ScriptedFilter, public IInfogleaner {
public:
    ScriptedAcquirer(const AcquirerScript& script, Journal* journal);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }
    STDMETHODIMP SetParameter(LONG kind, LPVOID value) override;
    STDMETHODIMP GetRequirements(DWORD* pdwFlags) override;
    STDMETHODIMP OnAcquisitionComplete() override;

private:
    AcquirerScript m_script;
    Journal* m_journal;
};

// A UTF-16 string in the active ANSI code page: a path as the client, an ANSI caller, gave it.
std::string Narrow(const WCHAR* wide);

}  // namespace managertest
