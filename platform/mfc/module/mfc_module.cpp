// The part of MFC that each MFC module carries itself: its module state and its DllMain. Linked
// into a module as objects (not from an archive), so that the DllMain, which nothing in the module
// calls, is there for the loader to find.
#include <afxwin.h>

namespace {
int g_this_module_marker;
}

AFX_MODULE_STATE* AFXAPI AfxGetStaticModuleState() {
    // Made on first use, which is the application object's construction at the latest, so it is
    // there before the application object and outlives it.
    static AFX_MODULE_STATE state(FALSE, [] {
        HMODULE self = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&g_this_module_marker), &self);
        return static_cast<HINSTANCE>(self);
    }());
    return &state;
}

EXTERN_C BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
    return AfxModuleDllMain(AfxGetStaticModuleState(), hInstance, dwReason);
}
