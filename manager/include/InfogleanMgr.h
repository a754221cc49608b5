/* The acquisition manager's public interface, for clients and for acquirer writers.
   Usable from C and C++; the binary layout is fixed (slot order, record sizes). */
#pragma once

#include <objbase.h>

/* {9B47D2E1-3A6C-4F58-B0E2-71C5A8D3F904} */
DEFINE_GUID(IID_IInfogleanManager, 0x9B47D2E1, 0x3A6C, 0x4F58, 0xB0, 0xE2, 0x71, 0xC5, 0xA8, 0xD3, 0xF9, 0x04);
/* {5C1E7A30-94B2-4D6F-8A13-2E90B7C4D615} */
DEFINE_GUID(CLSID_InfogleanManager, 0x5C1E7A30, 0x94B2, 0x4D6F, 0x8A, 0x13, 0x2E, 0x90, 0xB7, 0xC4, 0xD6, 0x15);
/* {C3D95F12-6E4A-4B87-A1F0-5B28E9D4C736} */
DEFINE_GUID(IID_IInfogleaner, 0xC3D95F12, 0x6E4A, 0x4B87, 0xA1, 0xF0, 0x5B, 0x28, 0xE9, 0xD4, 0xC7, 0x36);
/* The MP3 source filter of the suite, {71B0E6D4-2C95-4F3A-8D47-A6E13C5B9F20}; it may be missing. */
DEFINE_GUID(CLSID_Mp3SourceFilter, 0x71B0E6D4, 0x2C95, 0x4F3A, 0x8D, 0x47, 0xA6, 0xE1, 0x3C, 0x5B, 0x9F, 0x20);
/* {E2F4A817-5B3C-4D96-9E0A-84C7D1B26F53} */
DEFINE_GUID(IID_IMp3SourceOption, 0xE2F4A817, 0x5B3C, 0x4D96, 0x9E, 0x0A, 0x84, 0xC7, 0xD1, 0xB2, 0x6F, 0x53);
/* {A85C3E60-D91B-4F27-B4E8-0F6A29C7D315} */
DEFINE_GUID(IID_ISourceLoadOption, 0xA85C3E60, 0xD91B, 0x4F27, 0xB4, 0xE8, 0x0F, 0x6A, 0x29, 0xC7, 0xD3, 0x15);

/* An acquirer: its class and its friendly name (zero-terminated, active ANSI code page). Two
   descriptors name the same acquirer when their CLSIDs are equal, whatever their names. */
typedef struct tagACQUIRERINFO {
    CLSID clsid;
    CHAR szName[256];
} ACQUIRERINFO;

#ifdef __cplusplus
static_assert(sizeof(ACQUIRERINFO) == 272, "ACQUIRERINFO is a 272-byte record");
#else
_Static_assert(sizeof(ACQUIRERINFO) == 272, "ACQUIRERINFO is a 272-byte record");
#endif

/* Client notifications. */
#define ACQNOTIFY_COMPLETE 1    /* the stream ended and every acquirer was told */
#define ACQNOTIFY_ERROR 2       /* the graph aborted on an error */
#define ACQNOTIFY_PROGRESS 3    /* param: LONG*, percent done; copy it during the call */
#define ACQNOTIFY_UNSUPPORTED 4 /* the file cannot be served; sent from inside StartAcquisition */

typedef void(CALLBACK* ACQUIRENOTIFYPROC)(LONG code, LPVOID param, LONG_PTR user);

/* What an acquirer asks for in GetRequirements, and what it then receives through SetParameter. */
#define ACQREQ_FILENAME 0x1
#define ACQREQ_DURATION 0x2
#define ACQPARAM_FILENAME 1 /* value: const CHAR*, the media file path (active ANSI code page) */
#define ACQPARAM_DURATION 2 /* value: const LONG*, the stream's duration in whole seconds */

#ifdef __cplusplus

struct IInfogleanManager : public IUnknown {
    /* The installed acquirers, in COM task memory that the caller frees with CoTaskMemFree. */
    STDMETHOD(GetAvailableAcquirers)(ACQUIRERINFO** ppEntries, ULONG* pnCount) PURE;
    STDMETHOD(SetMediaFile)(LPCSTR pszPath) PURE;
    STDMETHOD(AddAcquirers)(const ACQUIRERINFO* pEntries, ULONG nCount) PURE;
    STDMETHOD(RemoveAcquirers)(const ACQUIRERINFO* pEntries, ULONG nCount) PURE;
    STDMETHOD(SetNotifyCallback)(ACQUIRENOTIFYPROC pfnNotify, LONG_PTR user) PURE;
    STDMETHOD(StartAcquisition)() PURE;
    STDMETHOD(StopAcquisition)() PURE;
};

/* The acquirer plug-in interface. An acquirer is also a DirectShow filter (IBaseFilter) whose first
   input pin and first output pin pass the stream on. */
struct IInfogleaner : public IUnknown {
    STDMETHOD(SetParameter)(LONG kind, LPVOID value) PURE;
    STDMETHOD(GetRequirements)(DWORD* pdwFlags) PURE;
    STDMETHOD(OnAcquisitionComplete)() PURE;
};

/* Option interfaces of source filters; the manager calls their one method before loading. */
struct IMp3SourceOption : public IUnknown {
    STDMETHOD(SetSourceOption)(LONG value) PURE;
};

struct ISourceLoadOption : public IUnknown {
    STDMETHOD(SetLoadOption)(LONG value) PURE;
};

DECLARE_INTERFACE_IID(IInfogleanManager, IID_IInfogleanManager)
DECLARE_INTERFACE_IID(IInfogleaner, IID_IInfogleaner)
DECLARE_INTERFACE_IID(IMp3SourceOption, IID_IMp3SourceOption)
DECLARE_INTERFACE_IID(ISourceLoadOption, IID_ISourceLoadOption)

#else

typedef struct IInfogleanManager IInfogleanManager;
typedef struct IInfogleanManagerVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IInfogleanManager* This, REFIID riid, void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(IInfogleanManager* This);
    ULONG(STDMETHODCALLTYPE* Release)(IInfogleanManager* This);
    HRESULT(STDMETHODCALLTYPE* GetAvailableAcquirers)(IInfogleanManager* This, ACQUIRERINFO** ppEntries,
                                                      ULONG* pnCount);
    HRESULT(STDMETHODCALLTYPE* SetMediaFile)(IInfogleanManager* This, LPCSTR pszPath);
    HRESULT(STDMETHODCALLTYPE* AddAcquirers)(IInfogleanManager* This, const ACQUIRERINFO* pEntries, ULONG nCount);
    HRESULT(STDMETHODCALLTYPE* RemoveAcquirers)(IInfogleanManager* This, const ACQUIRERINFO* pEntries,
                                                ULONG nCount);
    HRESULT(STDMETHODCALLTYPE* SetNotifyCallback)(IInfogleanManager* This, ACQUIRENOTIFYPROC pfnNotify,
                                                  LONG_PTR user);
    HRESULT(STDMETHODCALLTYPE* StartAcquisition)(IInfogleanManager* This);
    HRESULT(STDMETHODCALLTYPE* StopAcquisition)(IInfogleanManager* This);
} IInfogleanManagerVtbl;
struct IInfogleanManager {
    const IInfogleanManagerVtbl* lpVtbl;
};

typedef struct IInfogleaner IInfogleaner;
typedef struct IInfogleanerVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IInfogleaner* This, REFIID riid, void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(IInfogleaner* This);
    ULONG(STDMETHODCALLTYPE* Release)(IInfogleaner* This);
    HRESULT(STDMETHODCALLTYPE* SetParameter)(IInfogleaner* This, LONG kind, LPVOID value);
    HRESULT(STDMETHODCALLTYPE* GetRequirements)(IInfogleaner* This, DWORD* pdwFlags);
    HRESULT(STDMETHODCALLTYPE* OnAcquisitionComplete)(IInfogleaner* This);
} IInfogleanerVtbl;
struct IInfogleaner {
    const IInfogleanerVtbl* lpVtbl;
};

#endif
