// The counting acquirers' in-process COM server: one class object for each of CountingClsid's
// classes, which makes acquirers while a test has it serving (ICountingClass), and registration
// of every class under HKEY_CLASSES_ROOT\CLSID, as regsvr32 asks.
#include <shlwapi.h>

#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "counting_acquirer.h"

namespace {

using acquirertest::CountingAcquirer;
using acquirertest::CountingSettings;
using acquirertest::ICountingClass;

class CountingClassObject final : public IClassFactory, public ICountingClass {
public:
    // The objects are the module's own, alive as long as it is loaded: no reference counting.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
        } else if (riid == acquirertest::IID_ICountingClass) {
            *ppv = static_cast<ICountingClass*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (pOuter) return CLASS_E_NOAGGREGATION;
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_instances) return CLASS_E_CLASSNOTAVAILABLE;
        auto* acquirer = new (std::nothrow) CountingAcquirer(m_clsid, m_settings, m_completions, m_name);
        if (!acquirer) return E_OUTOFMEMORY;
        acquirer->NonDelegatingAddRef();  // the list's
        try {
            m_instances->push_back(acquirer);
        } catch (const std::bad_alloc&) {
            acquirer->NonDelegatingRelease();
            return E_OUTOFMEMORY;
        }
        return acquirer->NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE Serve(const char* name, const CountingSettings* settings,
                                    std::vector<std::string>* completions,
                                    std::vector<CountingAcquirer*>* instances) override {
        if (!name || !settings || !instances) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_mutex);
        m_name = name;
        m_settings = *settings;
        m_completions = completions;
        m_instances = instances;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Withdraw() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_instances = nullptr;
        m_completions = nullptr;
        return S_OK;
    }

    CLSID m_clsid{};

private:
    std::mutex m_mutex;
    std::string m_name;
    CountingSettings m_settings;
    std::vector<std::string>* m_completions = nullptr;
    std::vector<CountingAcquirer*>* m_instances = nullptr;
};

CountingClassObject* ClassOf(REFCLSID clsid) {
    static CountingClassObject* const classes = [] {
        static CountingClassObject objects[acquirertest::kCountingClasses];
        for (int n = 1; n <= acquirertest::kCountingClasses; ++n) objects[n - 1].m_clsid = acquirertest::CountingClsid(n);
        return objects;
    }();
    for (int n = 0; n < acquirertest::kCountingClasses; ++n)
        if (classes[n].m_clsid == clsid) return &classes[n];
    return nullptr;
}

std::string ClassKey(int n) {
    const CLSID c = acquirertest::CountingClsid(n);
    char text[64];
    std::snprintf(text, sizeof text, "CLSID\\{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(c.Data1), c.Data2, c.Data3, c.Data4[0], c.Data4[1], c.Data4[2],
                  c.Data4[3], c.Data4[4], c.Data4[5], c.Data4[6], c.Data4[7]);
    return text;
}

LSTATUS SetString(HKEY key, const char* name, const std::string& value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    CountingClassObject* object = ClassOf(rclsid);
    if (!object) return CLASS_E_CLASSNOTAVAILABLE;
    return object->QueryInterface(riid, ppv);
}

// The tests hold the instances past any run, and call into them: the module stays.
STDAPI DllCanUnloadNow() { return S_FALSE; }

STDAPI DllRegisterServer() {
    HMODULE self = nullptr;
    char path[MAX_PATH];
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&DllRegisterServer), &self))
        return SELFREG_E_CLASS;
    DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return SELFREG_E_CLASS;
    for (int n = 1; n <= acquirertest::kCountingClasses; ++n) {
        HKEY server = nullptr;
        const std::string key = ClassKey(n) + "\\InprocServer32";
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &server, nullptr) !=
            ERROR_SUCCESS)
            return SELFREG_E_CLASS;
        LSTATUS status = SetString(server, nullptr, path);
        if (status == ERROR_SUCCESS) status = SetString(server, "ThreadingModel", "Apartment");
        RegCloseKey(server);
        if (status != ERROR_SUCCESS) return SELFREG_E_CLASS;
    }
    return S_OK;
}

// What is already gone is no failure.
STDAPI DllUnregisterServer() {
    for (int n = 1; n <= acquirertest::kCountingClasses; ++n) SHDeleteKeyA(HKEY_CLASSES_ROOT, ClassKey(n).c_str());
    return S_OK;
}
