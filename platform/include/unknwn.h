/* IUnknown and IClassFactory, with their documented IIDs and slot order. */
#pragma once

#include "windows.h"

DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

#ifdef __cplusplus

#include <type_traits>

/* This compiler has no __uuidof. An interface is tied to its IID once, right after its declaration
   and in its own namespace:

       struct IFoo : IUnknown { ... };
       DECLARE_INTERFACE_IID(IFoo, IID_IFoo)

   iid_of<IFoo>() then gives the IID (found by argument-dependent lookup on the exact type, so a
   derived interface never silently answers with its base's IID, and an interface without a
   declaration fails to compile). CComPtr, CComQIPtr, COM_INTERFACE_ENTRY and IID_PPV_ARGS use it. */
#define DECLARE_INTERFACE_IID(itf, iid) \
    [[maybe_unused]] constexpr const IID& interface_iid(std::type_identity<itf>) { return iid; }

template <class Interface>
constexpr const IID& iid_of() {
    return interface_iid(std::type_identity<std::remove_cv_t<Interface>>{});
}

/* Interfaces are abstract classes without virtual destructors: slot order is declaration order. */
struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
    STDMETHOD_(ULONG, AddRef)() PURE;
    STDMETHOD_(ULONG, Release)() PURE;
};

struct IClassFactory : public IUnknown {
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) PURE;
    STDMETHOD(LockServer)(BOOL fLock) PURE;
};

DECLARE_INTERFACE_IID(IUnknown, IID_IUnknown)
DECLARE_INTERFACE_IID(IClassFactory, IID_IClassFactory)

/* The IID and the void** out-argument for an interface pointer's address: QueryInterface(IID_PPV_ARGS(&p)). */
template <class Interface>
void** IID_PPV_ARGS_Helper(Interface** pp) {
    static_assert(std::is_base_of_v<IUnknown, Interface>, "IID_PPV_ARGS needs an interface pointer");
    return reinterpret_cast<void**>(pp);
}
#define IID_PPV_ARGS(ppType) iid_of<std::remove_pointer_t<std::remove_pointer_t<decltype(ppType)>>>(), IID_PPV_ARGS_Helper(ppType)

#else

typedef struct IUnknown IUnknown;
typedef struct IUnknownVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IUnknown* This, REFIID riid, void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(IUnknown* This);
    ULONG(STDMETHODCALLTYPE* Release)(IUnknown* This);
} IUnknownVtbl;
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};

typedef struct IClassFactory IClassFactory;
typedef struct IClassFactoryVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IClassFactory* This, REFIID riid, void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(IClassFactory* This);
    ULONG(STDMETHODCALLTYPE* Release)(IClassFactory* This);
    HRESULT(STDMETHODCALLTYPE* CreateInstance)(IClassFactory* This, IUnknown* pUnkOuter, REFIID riid,
                                               void** ppvObject);
    HRESULT(STDMETHODCALLTYPE* LockServer)(IClassFactory* This, BOOL fLock);
} IClassFactoryVtbl;
struct IClassFactory {
    const IClassFactoryVtbl* lpVtbl;
};

#endif

typedef IUnknown* LPUNKNOWN;
typedef IClassFactory* LPCLASSFACTORY;
