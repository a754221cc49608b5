#include "scripted_components.h"

namespace managertest {

std::string Narrow(const WCHAR* wide) {
    int bytes = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string s(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_ACP, 0, wide, -1, s.data(), bytes, nullptr, nullptr);
    return s;
}

namespace {

// An option interface of a scripted source, counted by the source while it is held.
class SourceOption final : public ISourceLoadOption, public IMp3SourceOption {
public:
    explicit SourceOption(ScriptedSource* owner) : m_owner(owner) {
        m_owner->AddRef();
        ++m_owner->optionsHeld;
    }
    SourceOption(const SourceOption&) = delete;
    SourceOption& operator=(const SourceOption&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --m_refs;
        if (left == 0) {
            --m_owner->optionsHeld;
            m_owner->Release();
            delete this;
        }
        return left;
    }
    STDMETHODIMP SetLoadOption(LONG value) override {
        m_owner->SetLoadOption(value);
        return S_OK;
    }
    STDMETHODIMP SetSourceOption(LONG value) override {
        m_owner->SetSourceOption(value);
        return S_OK;
    }

private:
    ScriptedSource* m_owner;
    ULONG m_refs = 1;
};

}  // namespace

ScriptedSource::ScriptedSource(std::string name, HRESULT loadResult, Journal* journal)
    : ScriptedFilter({PINDIR_OUTPUT}), m_name(std::move(name)), m_loadResult(loadResult), m_journal(journal) {}

STDMETHODIMP ScriptedSource::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_ISourceLoadOption) {
        *ppv = static_cast<ISourceLoadOption*>(new SourceOption(this));
        return S_OK;
    }
    if (riid == IID_IMp3SourceOption) {
        *ppv = static_cast<IMp3SourceOption*>(new SourceOption(this));
        return S_OK;
    }
    if (riid != IID_IFileSourceFilter) return ScriptedFilter::QueryInterface(riid, ppv);
    *ppv = static_cast<IFileSourceFilter*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP ScriptedSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
    m_journal->push_back(m_name + " Load " + Narrow(pszFileName) + (optionsHeld ? " with an option held" : ""));
    return m_loadResult;
}

void ScriptedSource::SetLoadOption(LONG value) { m_journal->push_back(m_name + " load option " + std::to_string(value)); }

void ScriptedSource::SetSourceOption(LONG value) {
    m_journal->push_back(m_name + " source option " + std::to_string(value));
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
    // A copy: the hook may end this object's run, and the object with it.
    std::function<void()> hook = m_script.onComplete;
    if (hook) hook();
    return S_OK;
}

}  // namespace managertest
