// A component module for the loading tests. Built in three forms: complete, without its
// class-object entry, and without its unload entry.
#include "test_component.h"

#include <objbase.h>

namespace {

LONG g_objects = 0;
LONG g_factory_refs = 0;

class AnswerObject final : public ITestAnswer {
public:
    AnswerObject() { InterlockedIncrement(&g_objects); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ITestAnswer) {
            *ppv = static_cast<ITestAnswer*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0) {
            delete this;
            InterlockedDecrement(&g_objects);
        }
        return refs;
    }
    STDMETHODIMP_(int) Answer() override { return 42; }

private:
    LONG m_refs = 0;
};

class Factory : public IClassFactory {
public:
    explicit Factory(bool exhausting) : m_exhausting(exhausting) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&g_factory_refs); }
    STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&g_factory_refs); }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        AnswerObject* object = new AnswerObject;
        object->AddRef();
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        if (SUCCEEDED(hr) && m_exhausting) {
            if (auto fail = reinterpret_cast<FailNextAllocationProc>(
                    GetProcAddress(GetModuleHandleA(nullptr), "TestFailNextAllocation")))
                fail();
        }
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    bool m_exhausting;
};

Factory g_factory(false);
Factory g_exhausting_factory(true);

}  // namespace

#ifndef WITHOUT_CLASS_OBJECT_ENTRY
STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (rclsid == CLSID_TestComponent) return g_factory.QueryInterface(riid, ppv);
    if (rclsid == CLSID_TestComponentExhausting) return g_exhausting_factory.QueryInterface(riid, ppv);
    *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}
#endif

#ifndef WITHOUT_UNLOAD_ENTRY
STDAPI DllCanUnloadNow() { return g_objects == 0 && g_factory_refs == 0 ? S_OK : S_FALSE; }
#endif

EXTERN_C LONG TestComponentObjects() { return g_objects; }
EXTERN_C LONG TestComponentFactoryRefs() { return g_factory_refs; }
