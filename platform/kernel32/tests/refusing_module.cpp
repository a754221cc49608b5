// A module whose start-up fails: LoadLibraryA must not hand it out.
#include <windows.h>

EXTERN_C BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) { return reason != DLL_PROCESS_ATTACH; }
