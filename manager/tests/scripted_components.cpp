#include "scripted_components.h"

namespace managertest {

std::string Narrow(const WCHAR* wide) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string s(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, s.data(), bytes, nullptr, nullptr);
    return s;
}

ScriptedSource::ScriptedSource(std::string name, HRESULT loadResult, Journal* journal)
    : ScriptedFilter({PINDIR_OUTPUT}), m_name(std::move(name)), m_loadResult(loadResult), m_journal(journal) {}

STDMETHODIMP ScriptedSource::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IFileSourceFilter) {
        *ppv = static_cast<IFileSourceFilter*>(this);
    } else if (riid == IID_ISourceLoadOption) {
        *ppv = static_cast<ISourceLoadOption*>(this);
    } else if (riid == IID_IMp3SourceOption) {
        *ppv = static_cast<IMp3SourceOption*>(this);
    } else {
        return ScriptedFilter::QueryInterface(riid, ppv);
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP ScriptedSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
    m_journal->push_back(m_name + " Load " + Narrow(pszFileName));
    return m_loadResult;
}

STDMETHODIMP ScriptedSource::SetLoadOption(LONG value) {
    m_journal->push_back(m_name + " load option " + std::to_string(value));
    return S_OK;
}

STDMETHODIMP ScriptedSource::SetSourceOption(LONG value) {
    m_journal->push_back(m_name + " source option " + std::to_string(value));
    return S_OK;
}

ScriptedAcquirer::ScriptedAcquirer(const AcquirerScript& script, Journal* journal)
    : ScriptedFilter(script.hasInput ? std::vector<PIN_DIRECTION>{PINDIR_INPUT, PINDIR_OUTPUT}
                                     : std::vector<PIN_DIRECTION>{PINDIR_OUTPUT}),
      m_script(script),
      m_journal(journal) {}

STDMETHODIMP ScriptedAcquirer::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IInfogleaner) {
        *ppv = static_cast<IInfogleaner*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_IUnknown) {
        *ppv = static_cast<IInfogleaner*>(this);
        AddRef();
        return S_OK;
    }
    if (!m_script.isFilter) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return ScriptedFilter::QueryInterface(riid, ppv);
}

STDMETHODIMP ScriptedAcquirer::SetParameter(LONG kind, LPVOID value) {
    if (kind == ACQPARAM_FILENAME)
        m_journal->push_back(m_script.name + " file " + static_cast<const char*>(value));
    else if (kind == ACQPARAM_DURATION)
        m_journal->push_back(m_script.name + " duration " + std::to_string(*static_cast<const LONG*>(value)));
    else
        m_journal->push_back(m_script.name + " parameter " + std::to_string(kind));
    return S_OK;
}

STDMETHODIMP ScriptedAcquirer::GetRequirements(DWORD* pdwFlags) {
    *pdwFlags |= m_script.requirements;
    return S_OK;
}

STDMETHODIMP ScriptedAcquirer::OnAcquisitionComplete() {
    m_journal->push_back(m_script.name + " complete");
    return S_OK;
}

}  // namespace managertest
