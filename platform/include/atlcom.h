// The ATL object family: the object root with its reference count, COM maps, the creators behind
// CComCoClass, CComObject, the aggregation pair CComAggObject/CComContainedObject, the cached class
// object and CComClassFactory. The including module must have declared `extern CComModule _Module;`
// (see atlbase.h): objects count themselves in its lock count.
#pragma once

#include <atlbase.h>

// The count a dying object carries, so that a stray AddRef/Release during FinalRelease cannot
// bring it back to zero and delete it twice.
#define ATL_DESTRUCTION_REFCOUNT (-(0x7FFFFFFF / 2))

class CComObjectRootBase {
public:
    CComObjectRootBase() { m_dwRef = 0; }
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    static void WINAPI ObjectMain(bool) {}
    void SetVoid(void*) {}
    void InternalFinalConstructAddRef() {}
    void InternalFinalConstructRelease() {}

    HRESULT OuterQueryInterface(REFIID iid, void** ppvObject) {
        return m_pOuterUnknown->QueryInterface(iid, ppvObject);
    }
    ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
    ULONG OuterRelease() { return m_pOuterUnknown->Release(); }

    static HRESULT WINAPI InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid,
                                                 void** ppvObject) {
        return AtlInternalQueryInterface(pThis, pEntries, iid, ppvObject);
    }

    // The object's own count, or, when it is the inner part of an aggregate, its outer unknown.
    union {
        LONG m_dwRef;
        IUnknown* m_pOuterUnknown;
    };
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
public:
    typedef ThreadModel _ThreadModel;
    typedef typename ThreadModel::AutoCriticalSection _CritSec;

    ULONG InternalAddRef() { return _ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() { return _ThreadModel::Decrement(&m_dwRef); }
    void Lock() { m_critsec.Lock(); }
    void Unlock() { m_critsec.Unlock(); }

private:
    _CritSec m_critsec;
};

typedef CComObjectRootEx<CComObjectThreadModel> CComObjectRoot;

// ---- COM maps ----

#define BEGIN_COM_MAP(x)                                                                            \
public:                                                                                             \
    typedef x _ComMapClass;                                                                         \
    HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject) {                                 \
        return this->InternalQueryInterface(this, _GetEntries(), iid, ppvObject);                   \
    }                                                                                               \
    IUnknown* GetUnknown() { return static_cast<IUnknown*>(_GetEntries()[0].pfnCast(this)); }       \
    static const _ATL_INTMAP_ENTRY* WINAPI _GetEntries() {                                          \
        static const _ATL_INTMAP_ENTRY _entries[] = {
// The interface x of the class.
#define COM_INTERFACE_ENTRY(x) {&iid_of<x>(), &_AtlInterfaceCast<_ComMapClass, x>},
// The interface x reached through x2, where the class holds x more than once (IUnknown, a shared base).
#define COM_INTERFACE_ENTRY2(x, x2) {&iid_of<x>(), &_AtlInterfaceCast<_ComMapClass, x, x2>},
// The IID iid answered with the class's interface x.
#define COM_INTERFACE_ENTRY_IID(iid, x) {&(iid), &_AtlInterfaceCast<_ComMapClass, x>},
#define END_COM_MAP()                                                                               \
    {nullptr, nullptr}                                                                              \
    }                                                                                               \
    ;                                                                                               \
    return _entries;                                                                                \
    }                                                                                               \
    /* Only CComObject and its kin give a class its IUnknown methods. */                            \
    STDMETHOD(QueryInterface)(REFIID, void**) = 0;                                                  \
    STDMETHOD_(ULONG, AddRef)() = 0;                                                                \
    STDMETHOD_(ULONG, Release)() = 0;

// ---- creators ----

// Finishes a newly made object: its FinalConstruct runs with the count held up meanwhile. S_OK,
// or the failure (E_OUTOFMEMORY when there is no object), after which the object is gone.
template <class T>
HRESULT AtlFinishConstruction(T* p, void* pv) {
    if (!p) return E_OUTOFMEMORY;
    p->SetVoid(pv);
    p->InternalFinalConstructAddRef();
    HRESULT hr = p->FinalConstruct();
    p->InternalFinalConstructRelease();
    if (hr != S_OK) delete p;
    return hr;
}

template <class T>
class CComCreator {
public:
    static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, LPVOID* ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        T* p = new (std::nothrow) T(pv);
        HRESULT hr = AtlFinishConstruction(p, pv);
        if (hr != S_OK) return hr;
        hr = p->QueryInterface(riid, ppv);
        if (hr != S_OK) delete p;
        return hr;
    }
};

template <HRESULT hr>
class CComFailCreator {
public:
    static HRESULT WINAPI CreateInstance(void*, REFIID, LPVOID* ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        return hr;
    }
};

// T1 without an outer unknown, T2 with one.
template <class T1, class T2>
class CComCreator2 {
public:
    static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, LPVOID* ppv) {
        return pv == nullptr ? T1::CreateInstance(nullptr, riid, ppv) : T2::CreateInstance(pv, riid, ppv);
    }
};

// ---- objects ----

// The object handed out without an outer unknown. It holds a module lock for its whole life.
template <class Base>
class CComObject : public Base {
public:
    typedef Base _BaseClass;
    CComObject(void* = nullptr) { _Module.Lock(); }
    virtual ~CComObject() {
        this->m_dwRef = ATL_DESTRUCTION_REFCOUNT;
        this->FinalRelease();
        _Module.Unlock();
    }
    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override {
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
    // A new object with a count of 0, FinalConstruct run.
    static HRESULT WINAPI CreateInstance(CComObject<Base>** pp) {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        auto* p = new (std::nothrow) CComObject<Base>();
        HRESULT hr = AtlFinishConstruction(p, nullptr);
        if (hr == S_OK) *pp = p;
        return hr;
    }
};

// The inner object of an aggregate: its IUnknown methods go to the outer unknown.
template <class Base>
class CComContainedObject : public Base {
public:
    typedef Base _BaseClass;
    CComContainedObject(void* pv) { this->m_pOuterUnknown = static_cast<IUnknown*>(pv); }
    STDMETHOD_(ULONG, AddRef)() override { return this->OuterAddRef(); }
    STDMETHOD_(ULONG, Release)() override { return this->OuterRelease(); }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
        return this->OuterQueryInterface(iid, ppvObject);
    }
    IUnknown* GetControllingUnknown() { return this->m_pOuterUnknown; }
};

// The object handed out inside an outer object: its own IUnknown (the inner unknown, which the
// outer holds) counts the aggregate's life and answers the contained object's interfaces.
template <class contained>
class CComAggObject : public IUnknown,
                      public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
public:
    typedef contained _BaseClass;
    CComAggObject(void* pv) : m_contained(pv) { _Module.Lock(); }
    virtual ~CComAggObject() {
        this->m_dwRef = ATL_DESTRUCTION_REFCOUNT;
        FinalRelease();
        _Module.Unlock();
    }
    HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
    void FinalRelease() { m_contained.FinalRelease(); }

    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override {
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
        if (!ppvObject) return E_POINTER;
        *ppvObject = nullptr;
        if (iid == IID_IUnknown) {
            *ppvObject = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained._InternalQueryInterface(iid, ppvObject);
    }
    static HRESULT WINAPI CreateInstance(LPUNKNOWN pUnkOuter, CComAggObject<contained>** pp) {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        auto* p = new (std::nothrow) CComAggObject<contained>(pUnkOuter);
        HRESULT hr = AtlFinishConstruction(p, nullptr);
        if (hr == S_OK) *pp = p;
        return hr;
    }

    CComContainedObject<contained> m_contained;
};

// The class object a module caches: the cache's own reference does not keep the module loaded,
// every further one does (the module lock rises when the count reaches 2 and falls back at 1).
template <class Base>
class CComObjectCached : public Base {
public:
    typedef Base _BaseClass;
    CComObjectCached(void* = nullptr) {}
    virtual ~CComObjectCached() {
        this->m_dwRef = ATL_DESTRUCTION_REFCOUNT;
        this->FinalRelease();
    }
    STDMETHOD_(ULONG, AddRef)() override {
        m_csCached.Lock();
        ULONG l = this->InternalAddRef();
        if (l == 2) _Module.Lock();
        m_csCached.Unlock();
        return l;
    }
    STDMETHOD_(ULONG, Release)() override {
        m_csCached.Lock();
        ULONG l = this->InternalRelease();
        if (l == 1) _Module.Unlock();
        m_csCached.Unlock();
        if (l == 0) delete this;
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
        return this->_InternalQueryInterface(iid, ppvObject);
    }

private:
    CComGlobalsThreadModel::AutoCriticalSection m_csCached;
};

// ---- class objects ----

class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel> {
public:
    BEGIN_COM_MAP(CComClassFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    STDMETHOD(CreateInstance)(LPUNKNOWN pUnkOuter, REFIID riid, void** ppvObj) override {
        if (!ppvObj) return E_POINTER;
        *ppvObj = nullptr;
        if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        return m_pfnCreateInstance(pUnkOuter, riid, ppvObj);
    }
    STDMETHOD(LockServer)(BOOL fLock) override {
        if (fLock)
            _Module.Lock();
        else
            _Module.Unlock();
        return S_OK;
    }
    // The creator this class object serves, handed over by CComCreator.
    void SetVoid(void* pv) { m_pfnCreateInstance = reinterpret_cast<_ATL_CREATORFUNC*>(pv); }

    _ATL_CREATORFUNC* m_pfnCreateInstance = nullptr;
};

#define DECLARE_CLASSFACTORY_EX(cf) typedef CComCreator<CComObjectCached<cf>> _ClassFactoryCreatorClass;
#define DECLARE_CLASSFACTORY() DECLARE_CLASSFACTORY_EX(CComClassFactory)

#define DECLARE_AGGREGATABLE(x) \
    typedef CComCreator2<CComCreator<CComObject<x>>, CComCreator<CComAggObject<x>>> _CreatorClass;
#define DECLARE_NOT_AGGREGATABLE(x) \
    typedef CComCreator2<CComCreator<CComObject<x>>, CComFailCreator<CLASS_E_NOAGGREGATION>> _CreatorClass;

#define DECLARE_REGISTRY_RESOURCEID(x)                            \
    static HRESULT WINAPI UpdateRegistry(BOOL bRegister) {        \
        return _Module.UpdateRegistryFromResource(x, bRegister);  \
    }
#define DECLARE_NO_REGISTRY() \
    static HRESULT WINAPI UpdateRegistry(BOOL) { return S_OK; }

// The class's CLSID, its class object (cached) and creation with or without an outer unknown.
template <class T, const CLSID* pclsid = &CLSID_NULL>
class CComCoClass {
public:
    DECLARE_CLASSFACTORY()
    DECLARE_AGGREGATABLE(T)
    typedef T _CoClass;
    static const CLSID& WINAPI GetObjectCLSID() { return *pclsid; }
    static LPCSTR WINAPI GetObjectDescription() { return nullptr; }
    template <class Q>
    static HRESULT CreateInstance(IUnknown* punkOuter, Q** pp) {
        return T::_CreatorClass::CreateInstance(punkOuter, iid_of<Q>(), reinterpret_cast<void**>(pp));
    }
    template <class Q>
    static HRESULT CreateInstance(Q** pp) {
        return T::_CreatorClass::CreateInstance(nullptr, iid_of<Q>(), reinterpret_cast<void**>(pp));
    }
};

// ---- object maps ----

#define BEGIN_OBJECT_MAP(x) static _ATL_OBJMAP_ENTRY x[] = {
#define OBJECT_ENTRY(clsid, class)                                                                      \
    {&(clsid), &class ::UpdateRegistry, &class ::_ClassFactoryCreatorClass::CreateInstance,            \
     &class ::_CreatorClass::CreateInstance, nullptr, 0, &class ::GetObjectDescription, &class ::ObjectMain},
#define END_OBJECT_MAP() {nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
