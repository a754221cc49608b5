/* IMalloc, the task allocator's interface, and IMallocSpy, the hook that watches (and may fail)
   every task allocation, with their documented IIDs and slot order. */
#pragma once

#include "unknwn.h"

DEFINE_GUID(IID_IMalloc, 0x00000002, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IMallocSpy, 0x0000001D, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

#ifdef __cplusplus

struct IMalloc : public IUnknown {
    STDMETHOD_(void*, Alloc)(SIZE_T cb) PURE;
    STDMETHOD_(void*, Realloc)(void* pv, SIZE_T cb) PURE;
    STDMETHOD_(void, Free)(void* pv) PURE;
    STDMETHOD_(SIZE_T, GetSize)(void* pv) PURE;
    STDMETHOD_(int, DidAlloc)(void* pv) PURE;
    STDMETHOD_(void, HeapMinimize)() PURE;
};
DECLARE_INTERFACE_IID(IMalloc, IID_IMalloc)

struct IMallocSpy : public IUnknown {
    STDMETHOD_(SIZE_T, PreAlloc)(SIZE_T cbRequest) PURE;
    STDMETHOD_(void*, PostAlloc)(void* pActual) PURE;
    STDMETHOD_(void*, PreFree)(void* pRequest, BOOL fSpyed) PURE;
    STDMETHOD_(void, PostFree)(BOOL fSpyed) PURE;
    STDMETHOD_(SIZE_T, PreRealloc)(void* pRequest, SIZE_T cbRequest, void** ppNewRequest, BOOL fSpyed) PURE;
    STDMETHOD_(void*, PostRealloc)(void* pActual, BOOL fSpyed) PURE;
    STDMETHOD_(void*, PreGetSize)(void* pRequest, BOOL fSpyed) PURE;
    STDMETHOD_(SIZE_T, PostGetSize)(SIZE_T cbActual, BOOL fSpyed) PURE;
    STDMETHOD_(void*, PreDidAlloc)(void* pRequest, BOOL fSpyed) PURE;
    STDMETHOD_(int, PostDidAlloc)(void* pRequest, BOOL fSpyed, int fActual) PURE;
    STDMETHOD_(void, PreHeapMinimize)() PURE;
    STDMETHOD_(void, PostHeapMinimize)() PURE;
};
DECLARE_INTERFACE_IID(IMallocSpy, IID_IMallocSpy)

#else

typedef struct IMalloc IMalloc;
typedef struct IMallocVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IMalloc* This, REFIID riid, void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(IMalloc* This);
    ULONG(STDMETHODCALLTYPE* Release)(IMalloc* This);
    void*(STDMETHODCALLTYPE* Alloc)(IMalloc* This, SIZE_T cb);
    void*(STDMETHODCALLTYPE* Realloc)(IMalloc* This, void* pv, SIZE_T cb);
    void(STDMETHODCALLTYPE* Free)(IMalloc* This, void* pv);
    SIZE_T(STDMETHODCALLTYPE* GetSize)(IMalloc* This, void* pv);
    int(STDMETHODCALLTYPE* DidAlloc)(IMalloc* This, void* pv);
    void(STDMETHODCALLTYPE* HeapMinimize)(IMalloc* This);
} IMallocVtbl;
struct IMalloc {
    const IMallocVtbl* lpVtbl;
};

typedef struct IMallocSpy IMallocSpy;
typedef struct IMallocSpyVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IMallocSpy* This, REFIID riid, void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(IMallocSpy* This);
    ULONG(STDMETHODCALLTYPE* Release)(IMallocSpy* This);
    SIZE_T(STDMETHODCALLTYPE* PreAlloc)(IMallocSpy* This, SIZE_T cbRequest);
    void*(STDMETHODCALLTYPE* PostAlloc)(IMallocSpy* This, void* pActual);
    void*(STDMETHODCALLTYPE* PreFree)(IMallocSpy* This, void* pRequest, BOOL fSpyed);
    void(STDMETHODCALLTYPE* PostFree)(IMallocSpy* This, BOOL fSpyed);
    SIZE_T(STDMETHODCALLTYPE* PreRealloc)(IMallocSpy* This, void* pRequest, SIZE_T cbRequest, void** ppNewRequest,
                                          BOOL fSpyed);
    void*(STDMETHODCALLTYPE* PostRealloc)(IMallocSpy* This, void* pActual, BOOL fSpyed);
    void*(STDMETHODCALLTYPE* PreGetSize)(IMallocSpy* This, void* pRequest, BOOL fSpyed);
    SIZE_T(STDMETHODCALLTYPE* PostGetSize)(IMallocSpy* This, SIZE_T cbActual, BOOL fSpyed);
    void*(STDMETHODCALLTYPE* PreDidAlloc)(IMallocSpy* This, void* pRequest, BOOL fSpyed);
    int(STDMETHODCALLTYPE* PostDidAlloc)(IMallocSpy* This, void* pRequest, BOOL fSpyed, int fActual);
    void(STDMETHODCALLTYPE* PreHeapMinimize)(IMallocSpy* This);
    void(STDMETHODCALLTYPE* PostHeapMinimize)(IMallocSpy* This);
} IMallocSpyVtbl;
struct IMallocSpy {
    const IMallocSpyVtbl* lpVtbl;
};

#endif

typedef IMalloc* LPMALLOC;
typedef IMallocSpy* LPMALLOCSPY;
