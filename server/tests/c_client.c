/* A client compiled as C: it registers the DLL, creates the manager through COM and drives it
   only through the raw slots 3 to 9 of its vtable, as a client built elsewhere would. It holds
   its own copies of the two identities it needs, as such a client's INITGUID unit would. */
#include <windows.h>
#include <objbase.h>

#include <InfogleanMgr.h>

#include <stdio.h>
#include <string.h>

#include "c_client.h"

static const GUID kClsidInfogleanManager = {
    0x5C1E7A30, 0x94B2, 0x4D6F, {0x8A, 0x13, 0x2E, 0x90, 0xB7, 0xC4, 0xD6, 0x15}};
static const GUID kIidInfogleanManager = {
    0x9B47D2E1, 0x3A6C, 0x4F58, {0xB0, 0xE2, 0x71, 0xC5, 0xA8, 0xD3, 0xF9, 0x04}};

typedef HRESULT(STDMETHODCALLTYPE* GetAvailableAcquirersSlot)(void*, ACQUIRERINFO**, ULONG*);
typedef HRESULT(STDMETHODCALLTYPE* SetMediaFileSlot)(void*, LPCSTR);
typedef HRESULT(STDMETHODCALLTYPE* AcquirersSlot)(void*, const ACQUIRERINFO*, ULONG);
typedef HRESULT(STDMETHODCALLTYPE* SetNotifyCallbackSlot)(void*, ACQUIRENOTIFYPROC, LONG_PTR);
typedef HRESULT(STDMETHODCALLTYPE* NoArgumentSlot)(void*);
typedef ULONG(STDMETHODCALLTYPE* ReleaseSlot)(void*);
typedef HRESULT(STDAPICALLTYPE* RegisterServerEntry)(void);

typedef struct ClientState {
    int completes;
    int errors;
    int progress;
    int unsupported;
    LONG lastPercent;
} ClientState;

static void CALLBACK OnNotify(LONG code, LPVOID param, LONG_PTR user) {
    ClientState* state = (ClientState*)user;
    switch (code) {
    case ACQNOTIFY_COMPLETE: state->completes++; break;
    case ACQNOTIFY_ERROR: state->errors++; break;
    case ACQNOTIFY_PROGRESS:
        state->progress++;
        state->lastPercent = *(const LONG*)param;
        break;
    case ACQNOTIFY_UNSUPPORTED: state->unsupported++; break;
    default: break;
    }
}

#define CHECK(condition, ...)                                     \
    do {                                                          \
        if (!(condition)) {                                       \
            snprintf(report, reportSize, __VA_ARGS__);            \
            return __LINE__;                                      \
        }                                                         \
    } while (0)

int RunCClient(const char* dllPath, const char* mediaPath, const GUID* acquirer, const char* acquirerName,
               char* report, size_t reportSize) {
    report[0] = '\0';
    CHECK(sizeof(ACQUIRERINFO) == 272, "ACQUIRERINFO is %u bytes", (unsigned)sizeof(ACQUIRERINFO));

    HMODULE dll = LoadLibraryA(dllPath);
    CHECK(dll != NULL, "LoadLibraryA failed: %lu", (unsigned long)GetLastError());
    RegisterServerEntry registerServer = (RegisterServerEntry)(void (*)(void))GetProcAddress(dll, "DllRegisterServer");
    CHECK(registerServer != NULL, "no DllRegisterServer");
    HRESULT hr = registerServer();
    FreeLibrary(dll);
    CHECK(hr == S_OK, "DllRegisterServer: 0x%08x", (unsigned)hr);

    void* manager = NULL;
    hr = CoCreateInstance(&kClsidInfogleanManager, NULL, CLSCTX_INPROC_SERVER, &kIidInfogleanManager, &manager);
    CHECK(hr == S_OK && manager != NULL, "CoCreateInstance: 0x%08x", (unsigned)hr);
    void** slots = *(void***)manager;

    /* Slot 3: the installed acquirers, in task memory. */
    ACQUIRERINFO* entries = NULL;
    ULONG count = 0;
    hr = ((GetAvailableAcquirersSlot)slots[3])(manager, &entries, &count);
    CHECK(hr == S_OK && count == 1 && entries != NULL, "slot 3: 0x%08x, %u entries", (unsigned)hr, (unsigned)count);
    CHECK(IsEqualGUID(&entries[0].clsid, acquirer), "slot 3: another CLSID");
    CHECK(strcmp(entries[0].szName, acquirerName) == 0, "slot 3: name '%s'", entries[0].szName);

    /* Slot 4: the file. */
    hr = ((SetMediaFileSlot)slots[4])(manager, NULL);
    CHECK(hr == E_INVALIDARG, "slot 4 with no path: 0x%08x", (unsigned)hr);
    hr = ((SetMediaFileSlot)slots[4])(manager, mediaPath);
    CHECK(hr == S_OK, "slot 4: 0x%08x", (unsigned)hr);

    /* Slots 5 and 6: the selection. Removing an acquirer that is not selected changes nothing. */
    hr = ((AcquirersSlot)slots[5])(manager, entries, count);
    CHECK(hr == S_OK, "slot 5: 0x%08x", (unsigned)hr);
    ACQUIRERINFO other;
    memset(&other, 0, sizeof other);
    other.clsid = kClsidInfogleanManager;
    hr = ((AcquirersSlot)slots[6])(manager, &other, 1);
    CHECK(hr == S_OK, "slot 6: 0x%08x", (unsigned)hr);
    hr = ((AcquirersSlot)slots[6])(manager, NULL, 1);
    CHECK(hr == E_INVALIDARG, "slot 6 with no entries: 0x%08x", (unsigned)hr);
    CoTaskMemFree(entries);

    /* Slot 7: the callback. */
    ClientState state;
    memset(&state, 0, sizeof state);
    hr = ((SetNotifyCallbackSlot)slots[7])(manager, NULL, 0);
    CHECK(hr == E_INVALIDARG, "slot 7 with no callback: 0x%08x", (unsigned)hr);
    hr = ((SetNotifyCallbackSlot)slots[7])(manager, OnNotify, (LONG_PTR)&state);
    CHECK(hr == S_OK, "slot 7: 0x%08x", (unsigned)hr);

    /* Slot 8: the run, then the client's message loop until the end is reported. */
    hr = ((NoArgumentSlot)slots[8])(manager);
    CHECK(hr == S_OK, "slot 8: 0x%08x", (unsigned)hr);
    UINT_PTR deadline = SetTimer(NULL, 0, 30000, NULL);
    MSG msg;
    while (state.completes == 0 && state.errors == 0 && GetMessageA(&msg, NULL, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == NULL && msg.wParam == deadline) break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    KillTimer(NULL, deadline);
    CHECK(state.completes == 1 && state.errors == 0 && state.unsupported == 0,
          "notifications: %d complete, %d error, %d unsupported", state.completes, state.errors, state.unsupported);

    /* Slot 9: the graph has stopped at the end; stopping it again is confirmed. */
    hr = ((NoArgumentSlot)slots[9])(manager);
    CHECK(hr == S_OK, "slot 9: 0x%08x", (unsigned)hr);

    ULONG left = ((ReleaseSlot)slots[2])(manager);
    CHECK(left == 0, "Release left %u references", (unsigned)left);
    return 0;
}
