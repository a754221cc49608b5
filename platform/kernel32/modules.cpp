// Modules on the dynamic loader. A module handle is the loader's handle of the object, which
// stays the same for every load of the same file; the loader counts references as Windows does.
// A module's exported DllMain, when it has one, is called with DLL_PROCESS_ATTACH after the first
// load (a FALSE answer fails the load) and with DLL_PROCESS_DETACH before the last reference goes,
// or at process exit for modules still loaded then, before the module's static objects are destroyed.
#include <windows.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kernel32/modules.h"
#include "kernel32/prefix.h"

namespace {

using DllMainProc = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

struct LoadedModule {
    int count = 0;
    bool attached = false;
};

std::recursive_mutex g_mutex;
std::map<void*, LoadedModule> g_loaded;   // modules loaded through LoadLibraryA
std::vector<void*> g_attach_order;        // attached modules, oldest first

link_map* main_map() {
    static link_map* map = [] {
        link_map* lm = nullptr;
        dlinfo(dlopen(nullptr, RTLD_NOW), RTLD_DI_LINKMAP, &lm);
        return lm;
    }();
    return map;
}

// True when h is the handle of an object that is loaded now. The walk runs under the loader's
// lock (inside dl_iterate_phdr), so no object can go away meanwhile.
bool is_loaded(void* h) {
    struct Query {
        void* handle;
        link_map* head;
        bool found;
    } q{h, main_map(), false};
    dl_iterate_phdr(
        [](dl_phdr_info*, size_t, void* data) {
            auto* q = static_cast<Query*>(data);
            for (link_map* lm = q->head; lm; lm = lm->l_next)
                if (lm == q->handle) q->found = true;
            return 1;
        },
        &q);
    return q.found;
}

std::string executable_path() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string module_path(void* h) {
    auto* lm = static_cast<link_map*>(h);
    if (lm == main_map() || !lm->l_name || !*lm->l_name) return executable_path();
    return lm->l_name;
}

// The address of a symbol that the module itself defines (not one of its dependencies).
void* own_symbol(void* h, const char* name) {
    void* sym = dlsym(h, name);
    if (!sym) return nullptr;
    Dl_info info;
    link_map* owner = nullptr;
    if (!dladdr1(sym, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || owner != h) return nullptr;
    return sym;
}

void detach(void* h) {
    if (auto entry = reinterpret_cast<DllMainProc>(own_symbol(h, "DllMain")))
        entry(static_cast<HINSTANCE>(h), 0 /* DLL_PROCESS_DETACH */, nullptr);
}

// At exit, one call per attached module, newest first: each call was registered when its module
// was first attached, so it runs before that module's static destructors.
void detach_newest_at_exit() {
    std::lock_guard lock(g_mutex);
    if (g_attach_order.empty()) return;
    void* h = g_attach_order.back();
    g_attach_order.pop_back();
    auto it = g_loaded.find(h);
    if (it != g_loaded.end() && it->second.attached) {
        it->second.attached = false;
        detach(h);
    }
}

std::string resolve_library_path(const char* name) {
    std::string path = platform::native_path(name);
    if (path.find('/') != std::string::npos) {
        char real[PATH_MAX];
        if (realpath(path.c_str(), real)) return real;
        return path;
    }
    // A bare name is looked for beside the executable first, as Windows does.
    std::string exe = executable_path();
    std::string beside = exe.substr(0, exe.rfind('/') + 1) + path;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    return path;
}

// Why the loader refused a file that is there, told apart as Windows does: a library it needs is
// missing, a function it needs is nowhere, or the file (or one it needs) is no module of this
// machine. The loader says which only in its message.
DWORD refusal_of_existing_file(const char* message) {
    if (!message) return ERROR_BAD_EXE_FORMAT;
    if (strstr(message, "cannot open shared object file")) return ERROR_MOD_NOT_FOUND;
    if (strstr(message, "undefined symbol")) return ERROR_PROC_NOT_FOUND;
    return ERROR_BAD_EXE_FORMAT;
}

}  // namespace

link_map* platform::module_link_map(HMODULE module) {
    void* h = module ? static_cast<void*>(module) : main_map();
    return is_loaded(h) ? static_cast<link_map*>(h) : nullptr;
}

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
    if (!lpLibFileName || !*lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path = resolve_library_path(lpLibFileName);
    std::lock_guard lock(g_mutex);
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h && path.find('/') == std::string::npos) {
        // Last, the current folder: after the system's own, as Windows' safe search order has it.
        char real[PATH_MAX];
        if (realpath(path.c_str(), real)) {
            path = real;
            h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
    }
    if (!h) {
        bool exists = path.find('/') != std::string::npos && access(path.c_str(), F_OK) == 0;
        SetLastError(exists ? refusal_of_existing_file(dlerror()) : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    LoadedModule& mod = g_loaded[h];
    if (++mod.count == 1) {
        if (auto entry = reinterpret_cast<DllMainProc>(own_symbol(h, "DllMain"))) {
            if (!entry(static_cast<HINSTANCE>(h), 1 /* DLL_PROCESS_ATTACH */, nullptr)) {
                entry(static_cast<HINSTANCE>(h), 0 /* DLL_PROCESS_DETACH */, nullptr);
                g_loaded.erase(h);
                dlclose(h);
                SetLastError(ERROR_DLL_INIT_FAILED);
                return nullptr;
            }
            mod.attached = true;
            g_attach_order.push_back(h);
            std::atexit(detach_newest_at_exit);
        }
    }
    return static_cast<HMODULE>(h);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    std::lock_guard lock(g_mutex);
    void* h = hLibModule;
    auto it = g_loaded.find(h);
    if (!h || it == g_loaded.end() || !is_loaded(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--it->second.count == 0) {
        if (it->second.attached) {
            detach(h);
            std::erase(g_attach_order, h);
        }
        g_loaded.erase(it);
    }
    dlclose(h);
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    void* h = hModule ? static_cast<void*>(hModule) : main_map();
    if (!lpProcName || !is_loaded(h)) {
        SetLastError(lpProcName ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* sym = own_symbol(h, lpProcName);
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    if (!lpModuleName) return reinterpret_cast<HMODULE>(main_map());
    std::string wanted = platform::native_path(lpModuleName);
    bool by_path = wanted.find('/') != std::string::npos;
    if (by_path) {
        char real[PATH_MAX];
        if (realpath(wanted.c_str(), real)) wanted = real;
    }
    struct Query {
        const std::string& wanted;
        bool by_path;
        link_map* head;
        void* found;
    } q{wanted, by_path, main_map(), nullptr};
    dl_iterate_phdr(
        [](dl_phdr_info*, size_t, void* data) {
            auto* q = static_cast<Query*>(data);
            for (link_map* lm = q->head; lm && !q->found; lm = lm->l_next) {
                if (!lm->l_name || !*lm->l_name) continue;
                const char* name = lm->l_name;
                if (!q->by_path) {
                    const char* slash = std::strrchr(name, '/');
                    name = slash ? slash + 1 : name;
                }
                if (strcasecmp(name, q->wanted.c_str()) == 0) q->found = lm;
            }
            return 1;
        },
        &q);
    if (!q.found) SetLastError(ERROR_MOD_NOT_FOUND);
    return static_cast<HMODULE>(q.found);
}

BOOL WINAPI GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule) {
    if (!phModule) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;
    HMODULE h = nullptr;
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        Dl_info info;
        link_map* owner = nullptr;
        if (dladdr1(lpModuleName, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) && owner)
            h = reinterpret_cast<HMODULE>(owner);
    } else {
        h = GetModuleHandleA(lpModuleName);
    }
    if (!h) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (!(dwFlags & (GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT | GET_MODULE_HANDLE_EX_FLAG_PIN))) {
        std::lock_guard lock(g_mutex);
        auto it = g_loaded.find(h);
        if (it != g_loaded.end() && dlopen(module_path(h).c_str(), RTLD_NOW | RTLD_NOLOAD)) ++it->second.count;
    }
    *phModule = h;
    return TRUE;
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    void* h = hModule ? static_cast<void*>(hModule) : main_map();
    if (!is_loaded(h)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string path = module_path(h);
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= nSize) {
        std::memcpy(lpFilename, path.data(), nSize - 1);
        lpFilename[nSize - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::memcpy(lpFilename, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}
