#include "class_registration.h"

#include <atomic>
#include <utility>

namespace testsupport {

class ClassRegistration::Factory : public IClassFactory {
public:
    explicit Factory(std::function<IUnknown*()> make) : m_make(std::move(make)) {}
    virtual ~Factory() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        ++m_created;
        IUnknown* object = m_make();
        if (!object) return E_OUTOFMEMORY;
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

    std::atomic<int> m_created{0};

private:
    std::atomic<ULONG> m_refs{1};
    std::function<IUnknown*()> m_make;
};

ClassRegistration::ClassRegistration(REFCLSID clsid, std::function<IUnknown*()> make)
    : m_factory(new Factory(std::move(make))) {
    CoRegisterClassObject(clsid, static_cast<IClassFactory*>(m_factory), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                          &m_cookie);
}

ClassRegistration::~ClassRegistration() {
    CoRevokeClassObject(m_cookie);
    m_factory->Release();
}

int ClassRegistration::created() const { return m_factory->m_created; }

}  // namespace testsupport
