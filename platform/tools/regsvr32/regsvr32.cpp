// regsvr32 [/u] [/s] MODULE: loads an in-process server and asks it to register itself
// (DllRegisterServer) or, with /u, to unregister (DllUnregisterServer). /s keeps it silent.
// Switches may also be written -u and -s; any other argument that is not a switch is the module
// (here an absolute path starts with '/'). Exit codes, as on Windows: 0 done, 1 bad arguments, 2 COM could not start, 3 the module could
// not be loaded, 4 it has no such entry point, 5 the entry point failed.
#include <objbase.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kernel32/prefix.h"
#include "kernel32/resources.h"

namespace {

enum ExitCode { kOk = 0, kBadArguments = 1, kNoCom = 2, kNoModule = 3, kNoEntry = 4, kFailed = 5 };

typedef HRESULT(STDAPICALLTYPE* RegistrationEntry)(void);

constexpr const char* kHelp =
    "usage: regsvr32 [/u] [/s] MODULE\n"
    "\n"
    "Loads the in-process COM server MODULE and calls its DllRegisterServer, or with /u its\n"
    "DllUnregisterServer, which writes (or removes) its keys in the registry of the platform\n"
    "prefix: $INFOGLEAN_PREFIX, by default ${XDG_DATA_HOME:-$HOME/.local/share}/infoglean.\n"
    "\n"
    "  /u, -u     unregister instead of register\n"
    "  /s, -s     silent: print nothing, tell only through the exit code\n"
    "  /?, -h, --help   this text\n"
    "\n"
    "Exit codes: 0 done, 1 bad arguments, 2 COM could not start, 3 the module could not be loaded,\n"
    "4 it has no such entry point, 5 the entry point failed.\n";

bool is_switch(const char* arg, const char* name) {
    return (arg[0] == '/' || arg[0] == '-') && strcasecmp(arg + 1, name) == 0;
}

// The module file itself may be there and still not be found: then it is a library it needs.
const char* win32_reason(DWORD code, const char* module_name) {
    switch (code) {
    case ERROR_MOD_NOT_FOUND:
        return access(platform::native_path(module_name).c_str(), F_OK) != 0 ? "the module was not found"
                                                                              : "a library it needs was not found";
    case ERROR_PROC_NOT_FOUND: return "a function it needs was not found";
    case ERROR_BAD_EXE_FORMAT: return "the file is not a loadable module";
    case ERROR_DLL_INIT_FAILED: return "the module's initialisation failed";
    default: return "the module could not be loaded";
    }
}

bool IsMissingResource(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND) ||
           hr == HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false, silent = false;
    const char* module_name = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (is_switch(argv[i], "?") || is_switch(argv[i], "h") || std::string(argv[i]) == "--help") {
            std::fputs(kHelp, stdout);
            return kOk;
        }
        if (is_switch(argv[i], "u")) {
            unregister = true;
        } else if (is_switch(argv[i], "s")) {
            silent = true;
        } else if (argv[i][0] == '-' || module_name) {
            module_name = nullptr;
            break;
        } else {
            module_name = argv[i];
        }
    }
    if (!module_name) {
        if (!silent) std::fprintf(stderr, "usage: regsvr32 [/u] [/s] MODULE\n");
        return kBadArguments;
    }
    if (FAILED(CoInitialize(nullptr))) {
        if (!silent) std::fprintf(stderr, "regsvr32: COM could not be initialised\n");
        return kNoCom;
    }
    int rc = kOk;
    const char* entry_name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    HMODULE module = LoadLibraryA(module_name);
    if (!module) {
        DWORD code = GetLastError();
        if (!silent) std::fprintf(stderr, "regsvr32: cannot load %s: %s (error %u)\n", module_name, win32_reason(code, module_name), code);
        rc = kNoModule;
    } else if (auto entry = reinterpret_cast<RegistrationEntry>(GetProcAddress(module, entry_name)); !entry) {
        if (!silent) std::fprintf(stderr, "regsvr32: %s has no entry point %s\n", module_name, entry_name);
        rc = kNoEntry;
    } else if (HRESULT hr = entry(); FAILED(hr)) {
        const std::string missing = platform::last_missing_resource();
        if (!silent && IsMissingResource(hr) && !missing.empty())
            std::fprintf(stderr,
                         "regsvr32: %s in %s failed: the module has no resource %s, the registration script it "
                         "looked for (infoglean_add_module embeds REGISTRATION_SCRIPT as REGISTRY 102, or as "
                         "REGISTRATION_ID) (0x%08X)\n",
                         entry_name, module_name, missing.c_str(), static_cast<unsigned>(hr));
        else if (!silent)
            std::fprintf(stderr, "regsvr32: %s in %s failed with 0x%08X\n", entry_name, module_name, static_cast<unsigned>(hr));
        rc = kFailed;
    } else if (!silent) {
        std::printf("%s in %s succeeded.\n", entry_name, module_name);
    }
    if (module) FreeLibrary(module);
    CoUninitialize();
    return rc;
}
