// The ATL subset: critical sections and threading models, smart interface pointers, the COM map's
// entries and the module with its object map. A module that uses ATL declares its module object
// before it includes atlcom.h, as ATL projects do:
//
//     #include <atlbase.h>
//     extern CComModule _Module;
//     #include <atlcom.h>
//
// Interfaces are tied to their IIDs with DECLARE_INTERFACE_IID (unknwn.h); CComPtr, CComQIPtr and
// COM_INTERFACE_ENTRY find the IID through iid_of<I>(), where ATL on Windows uses __uuidof.
//
// A module built on ATL exports only its entry points (a linker version script, as a .def file on
// Windows). That keeps the statics ATL's templates put into it (COM map entries) its own even when
// another module has a class of the same name, and lets FreeLibrary really unload it.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <new>
#include <type_traits>

// ---- critical sections and threading models ----

class CComCriticalSection {
public:
    void Lock() { EnterCriticalSection(&m_sec); }
    void Unlock() { LeaveCriticalSection(&m_sec); }
    HRESULT Init() {
        InitializeCriticalSection(&m_sec);
        return S_OK;
    }
    HRESULT Term() {
        DeleteCriticalSection(&m_sec);
        return S_OK;
    }
    CRITICAL_SECTION m_sec;
};

class CComAutoCriticalSection : public CComCriticalSection {
public:
    CComAutoCriticalSection() { Init(); }
    ~CComAutoCriticalSection() { Term(); }
    CComAutoCriticalSection(const CComAutoCriticalSection&) = delete;
    CComAutoCriticalSection& operator=(const CComAutoCriticalSection&) = delete;
};

class CComFakeCriticalSection {
public:
    void Lock() {}
    void Unlock() {}
    HRESULT Init() { return S_OK; }
    HRESULT Term() { return S_OK; }
};

// Plain counts: for objects that only their apartment's thread calls.
class CComSingleThreadModel {
public:
    static ULONG WINAPI Increment(LONG* p) { return static_cast<ULONG>(++(*p)); }
    static ULONG WINAPI Decrement(LONG* p) { return static_cast<ULONG>(--(*p)); }
    typedef CComFakeCriticalSection AutoCriticalSection;
    typedef CComFakeCriticalSection CriticalSection;
    typedef CComSingleThreadModel ThreadModelNoCS;
};

class CComMultiThreadModelNoCS {
public:
    static ULONG WINAPI Increment(LONG* p) { return static_cast<ULONG>(InterlockedIncrement(p)); }
    static ULONG WINAPI Decrement(LONG* p) { return static_cast<ULONG>(InterlockedDecrement(p)); }
    typedef CComFakeCriticalSection AutoCriticalSection;
    typedef CComFakeCriticalSection CriticalSection;
    typedef CComMultiThreadModelNoCS ThreadModelNoCS;
};

// Interlocked counts and a real lock: for objects any thread may call.
class CComMultiThreadModel {
public:
    static ULONG WINAPI Increment(LONG* p) { return static_cast<ULONG>(InterlockedIncrement(p)); }
    static ULONG WINAPI Decrement(LONG* p) { return static_cast<ULONG>(InterlockedDecrement(p)); }
    typedef CComAutoCriticalSection AutoCriticalSection;
    typedef CComCriticalSection CriticalSection;
    typedef CComMultiThreadModelNoCS ThreadModelNoCS;
};

// Apartment-threaded servers: objects are called on their own thread, globals (class objects, the
// module's counts) from any.
typedef CComSingleThreadModel CComObjectThreadModel;
typedef CComMultiThreadModel CComGlobalsThreadModel;

// ---- smart interface pointers ----

template <class T>
class CComPtr {
public:
    typedef T _PtrClass;
    CComPtr() noexcept : p(nullptr) {}
    CComPtr(T* lp) noexcept : p(lp) {
        if (p) p->AddRef();
    }
    CComPtr(const CComPtr& lp) noexcept : CComPtr(lp.p) {}
    CComPtr(CComPtr&& lp) noexcept : p(lp.p) { lp.p = nullptr; }
    ~CComPtr() {
        if (p) p->Release();
    }

    CComPtr& operator=(T* lp) noexcept {
        if (lp) lp->AddRef();
        T* old = p;
        p = lp;
        if (old) old->Release();
        return *this;
    }
    CComPtr& operator=(const CComPtr& lp) noexcept { return *this = lp.p; }
    CComPtr& operator=(CComPtr&& lp) noexcept {
        if (this != std::addressof(lp)) {  // & is the out-argument operator here
            T* old = p;
            p = lp.p;
            lp.p = nullptr;
            if (old) old->Release();
        }
        return *this;
    }

    operator T*() const noexcept { return p; }
    T& operator*() const { return *p; }
    T* operator->() const noexcept { return p; }
    // For out-arguments: the pointer must be empty, as ATL asserts.
    T** operator&() noexcept { return &p; }
    bool operator!() const noexcept { return p == nullptr; }
    bool operator==(T* lp) const noexcept { return p == lp; }
    bool operator!=(T* lp) const noexcept { return p != lp; }

    void Release() noexcept {
        T* old = p;
        if (old) {
            p = nullptr;
            old->Release();
        }
    }
    void Attach(T* lp) noexcept {
        if (p) p->Release();
        p = lp;
    }
    T* Detach() noexcept {
        T* old = p;
        p = nullptr;
        return old;
    }
    HRESULT CopyTo(T** ppT) const noexcept {
        if (!ppT) return E_POINTER;
        *ppT = p;
        if (p) p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) const noexcept {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (!p) return E_POINTER;
        return p->QueryInterface(iid_of<Q>(), reinterpret_cast<void**>(pp));
    }
    // Two pointers name the same object when their IUnknowns are the same.
    bool IsEqualObject(IUnknown* pOther) const noexcept {
        if (!p && !pOther) return true;
        if (!p || !pOther) return false;
        IUnknown* mine = nullptr;
        IUnknown* theirs = nullptr;
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&mine));
        pOther->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&theirs));
        bool same = mine == theirs;
        if (mine) mine->Release();
        if (theirs) theirs->Release();
        return same;
    }
    HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) noexcept {
        return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, iid_of<T>(), reinterpret_cast<void**>(&p));
    }

    T* p;
};

// A CComPtr filled by QueryInterface from any other interface pointer.
template <class T, const IID* piid = &iid_of<T>()>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() noexcept {}
    CComQIPtr(T* lp) noexcept
        requires(!std::is_same_v<T, IUnknown>)
        : CComPtr<T>(lp) {}
    CComQIPtr(const CComQIPtr& lp) noexcept : CComPtr<T>(lp.p) {}
    CComQIPtr(IUnknown* lp) noexcept {
        if (lp) lp->QueryInterface(*piid, reinterpret_cast<void**>(&this->p));
    }
    CComQIPtr& operator=(T* lp) noexcept
        requires(!std::is_same_v<T, IUnknown>)
    {
        CComPtr<T>::operator=(lp);
        return *this;
    }
    CComQIPtr& operator=(const CComQIPtr& lp) noexcept {
        CComPtr<T>::operator=(lp.p);
        return *this;
    }
    CComQIPtr& operator=(IUnknown* lp) noexcept {
        T* found = nullptr;
        if (lp) lp->QueryInterface(*piid, reinterpret_cast<void**>(&found));
        this->Attach(found);
        return *this;
    }
};

// ---- COM maps and object maps ----

// One interface of a COM map: its IID and how to reach it from the class that has the map.
typedef void* (*_ATL_INTMAP_CAST)(void* pThis);
struct _ATL_INTMAP_ENTRY {
    const IID* piid;
    _ATL_INTMAP_CAST pfnCast;
};

template <class Class, class Interface, class Via = Interface>
void* _AtlInterfaceCast(void* pThis) {
    return static_cast<Interface*>(static_cast<Via*>(static_cast<Class*>(pThis)));
}

// QueryInterface over a COM map; IID_IUnknown answers the map's first interface.
inline HRESULT WINAPI AtlInternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid,
                                                void** ppvObject) {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    for (const _ATL_INTMAP_ENTRY* e = pEntries; e->piid; ++e) {
        if (iid == IID_IUnknown || *e->piid == iid) {
            auto* unk = static_cast<IUnknown*>(e->pfnCast(pThis));
            unk->AddRef();
            *ppvObject = unk;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

typedef HRESULT(WINAPI _ATL_CREATORFUNC)(void* pv, REFIID riid, LPVOID* ppv);
typedef LPCSTR(WINAPI _ATL_DESCRIPTIONFUNC)();

struct _ATL_OBJMAP_ENTRY {
    const CLSID* pclsid;
    HRESULT(WINAPI* pfnUpdateRegistry)(BOOL bRegister);
    _ATL_CREATORFUNC* pfnGetClassObject;
    _ATL_CREATORFUNC* pfnCreateInstance;
    IUnknown* pCF;  // the cached class object, made on first demand
    DWORD dwRegister;
    _ATL_DESCRIPTIONFUNC* pfnGetObjectDescription;
    void(WINAPI* pfnObjectMain)(bool bStarting);
};

// A replacement for the registrar: %szKey% in a script stands for szData.
struct _ATL_REGMAP_ENTRY {
    LPCOLESTR szKey;
    LPCOLESTR szData;
};

// The module: the object map, the instance handle and the lock count that tells whether the
// server may be unloaded.
class CComModule {
public:
    // Starts every class of the map (its ObjectMain). Type libraries are not supported: plibid must be null.
    HRESULT Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid = nullptr);
    // Releases the cached class objects, stops the classes and deletes the module's locks.
    void Term();

    LONG Lock() { return InterlockedIncrement(&m_nLockCnt); }
    LONG Unlock() { return InterlockedDecrement(&m_nLockCnt); }
    LONG GetLockCount() { return m_nLockCnt; }
    HINSTANCE GetModuleInstance() { return m_hInst; }
    HINSTANCE GetResourceInstance() { return m_hInstResource; }

    // The class object of a class in the map, made once (under the object-map lock) and cached in
    // its entry until Term; CLASS_E_CLASSNOTAVAILABLE for a class outside the map.
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);

    // Every class of the map, or only *pCLSID. Type libraries are not supported: bRegTypeLib must be FALSE.
    HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr);
    HRESULT UnregisterServer(BOOL bUnRegTypeLib = FALSE, const CLSID* pCLSID = nullptr);

    // Runs the module's registration script, its resource of type "REGISTRY" with the given id.
    // %MODULE% stands for the module's full path, with single quotes doubled for the script's
    // quoting; pMapEntries (ending with a null szKey) adds further replacements.
    HRESULT UpdateRegistryFromResource(UINT nResID, BOOL bRegister, _ATL_REGMAP_ENTRY* pMapEntries = nullptr);

    HINSTANCE m_hInst = nullptr;
    HINSTANCE m_hInstResource = nullptr;
    _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
    LONG m_nLockCnt = 0;
    CRITICAL_SECTION m_csObjMap;
};
