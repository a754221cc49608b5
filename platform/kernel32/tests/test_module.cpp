// A module for the loader tests: it counts its attach and detach calls and exports one function.
#include <windows.h>

namespace {
int g_attach_calls = 0;
int g_detach_calls = 0;
}  // namespace

EXTERN_C BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) ++g_attach_calls;
    if (reason == DLL_PROCESS_DETACH) ++g_detach_calls;
    return TRUE;
}

EXTERN_C int TestModuleAnswer() { return 42; }
EXTERN_C int TestModuleAttachCalls() { return g_attach_calls; }

EXTERN_C HMODULE TestModuleOwnHandle() {
    HMODULE h = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&TestModuleAnswer), &h);
    return h;
}
