// Finding a class object: the ones this process registered come first (so a test can replace any
// class with a scripted fake), then the platform's own classes, then the in-process servers
// registered under HKEY_CLASSES_ROOT\CLSID.
#include <objbase.h>

#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "ole32/apartment.h"
#include "ole32/inproc_servers.h"
#include "ole32/platform_classes.h"

namespace {

constexpr DWORD kInprocContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

struct Registration {
    DWORD cookie;
    CLSID clsid;
    IUnknown* object;  // one reference, held until revoked
    DWORD context;
    DWORD flags;
    uint64_t apartment;
    bool used = false;  // a REGCLS_SINGLEUSE object that was handed out once
};

std::mutex g_registrations_mutex;
std::vector<Registration> g_registrations;
// How many there are, read without the lock: most processes register none, and then looking for
// one costs every creation no lock that all threads share.
std::atomic<size_t> g_registration_count{0};
DWORD g_next_cookie = 1;

// Takes the entries out under the lock and releases them after, since a Release may call back
// into COM.
void release_all(std::vector<Registration>& gone) {
    for (Registration& r : gone) r.object->Release();
}

IUnknown* find_registered(REFCLSID clsid, DWORD context) {
    if (g_registration_count.load(std::memory_order_acquire) == 0) return nullptr;
    std::lock_guard lock(g_registrations_mutex);
    for (Registration& r : g_registrations) {
        if (r.used || r.clsid != clsid || !(r.context & context)) continue;
        if (r.flags == REGCLS_SINGLEUSE) r.used = true;
        r.object->AddRef();
        return r.object;
    }
    return nullptr;
}

// The class object the runtime puts around a platform class's creator.
class PlatformClassFactory final : public IClassFactory {
public:
    explicit PlatformClassFactory(platform::PlatformClassCreator creator) : creator_(creator) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Platform classes live as long as the process, so their class objects are never freed.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        return creator_(pUnkOuter, riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    platform::PlatformClassCreator creator_;
};

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct PlatformClasses {
    std::shared_mutex mutex;  // written only while the platform's modules start
    std::map<CLSID, PlatformClassFactory*, GuidLess> factories;
};

// Filled by static initialisers of the platform, so it must exist before any of them runs.
PlatformClasses& platform_classes() {
    static PlatformClasses* classes = new PlatformClasses;
    return *classes;
}

IClassFactory* find_platform_class(REFCLSID clsid) {
    PlatformClasses& classes = platform_classes();
    std::shared_lock lock(classes.mutex);
    auto it = classes.factories.find(clsid);
    return it == classes.factories.end() ? nullptr : it->second;
}

}  // namespace

namespace platform {

void register_platform_class(const CLSID& clsid, PlatformClassCreator creator) {
    PlatformClasses& classes = platform_classes();
    std::lock_guard lock(classes.mutex);
    PlatformClassFactory*& slot = classes.factories[clsid];
    delete slot;
    slot = new PlatformClassFactory(creator);
}

void revoke_class_objects_of_apartment(uint64_t apartment) {
    std::vector<Registration> gone;
    {
        std::lock_guard lock(g_registrations_mutex);
        std::erase_if(g_registrations, [&](Registration& r) {
            if (r.apartment != apartment) return false;
            gone.push_back(r);
            return true;
        });
        g_registration_count.store(g_registrations.size(), std::memory_order_release);
    }
    release_all(gone);
}

}  // namespace platform

STDAPI CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                             LPDWORD lpdwRegister) {
    if (!lpdwRegister) return E_INVALIDARG;
    *lpdwRegister = 0;
    if (!pUnk || (flags & (REGCLS_SUSPENDED | REGCLS_SURROGATE))) return E_INVALIDARG;
    uint64_t apartment = platform::current_apartment();
    if (!apartment) return CO_E_NOTINITIALIZED;
    std::lock_guard lock(g_registrations_mutex);
    for (const Registration& r : g_registrations)
        if (!r.used && r.clsid == rclsid && (r.context & dwClsContext)) return CO_E_OBJISREG;
    pUnk->AddRef();
    DWORD cookie = g_next_cookie++;
    g_registrations.push_back({cookie, rclsid, pUnk, dwClsContext, flags, apartment});
    g_registration_count.store(g_registrations.size(), std::memory_order_release);
    *lpdwRegister = cookie;
    return S_OK;
}

STDAPI CoRevokeClassObject(DWORD dwRegister) {
    if (!platform::current_apartment()) return CO_E_NOTINITIALIZED;
    std::vector<Registration> gone;
    {
        std::lock_guard lock(g_registrations_mutex);
        std::erase_if(g_registrations, [&](Registration& r) {
            if (r.cookie != dwRegister) return false;
            gone.push_back(r);
            return true;
        });
        g_registration_count.store(g_registrations.size(), std::memory_order_release);
    }
    if (gone.empty()) return CO_E_OBJNOTREG;
    release_all(gone);
    return S_OK;
}

STDAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    if (!platform::current_apartment()) return CO_E_NOTINITIALIZED;
    if (IUnknown* registered = find_registered(rclsid, dwClsContext)) {
        HRESULT hr = registered->QueryInterface(riid, ppv);
        registered->Release();
        return hr;
    }
    if (!(dwClsContext & kInprocContexts)) return REGDB_E_CLASSNOTREG;
    if (IClassFactory* factory = find_platform_class(rclsid)) return factory->QueryInterface(riid, ppv);
    return platform::get_inproc_server_class_object(rclsid, riid, ppv);
}

STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    return hr;
}
