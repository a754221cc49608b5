// Loading in-process servers through the registry, and unloading the ones that say they are unused.
#include "ole32/inproc_servers.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct LoadedServer {
    HMODULE module;
    LPFNGETCLASSOBJECT get_class_object;
    LPFNCANUNLOADNOW can_unload_now;  // null: the module never agrees to go
    int calls = 0;                    // threads inside its DllGetClassObject now
};

// Held to find or load a module, not across the calls into it: threads get class objects from
// the same module at once, and CoFreeUnusedLibraries leaves alone a module that a thread is inside.
// Recursive: loading a module runs its initialisers, which may create objects in turn.
std::recursive_mutex g_mutex;
std::vector<std::unique_ptr<LoadedServer>> g_servers;
std::map<std::string, HMODULE> g_by_path;

LoadedServer* find_loaded(HMODULE module) {
    for (auto& s : g_servers)
        if (s->module == module) return s.get();
    return nullptr;
}

std::string registry_form(REFCLSID clsid) {
    OLECHAR text[39];
    StringFromGUID2(clsid, text, 39);
    return std::string(text, text + 38);  // plain ASCII
}

}  // namespace

namespace platform {

bool read_classes_root_default(const std::string& subkey, std::string& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    LONG r = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size);
    std::string data(size, '\0');
    if (r == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ))
        r = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    data.resize(size);
    while (!data.empty() && data.back() == '\0') data.pop_back();
    value = data;
    return !value.empty();
}

HRESULT get_inproc_server_class_object(REFCLSID clsid, REFIID riid, void** ppv) {
    std::string path;
    if (!read_classes_root_default("CLSID\\" + registry_form(clsid) + "\\InprocServer32", path))
        return REGDB_E_CLASSNOTREG;
    std::unique_lock lock(g_mutex);
    LoadedServer* server = nullptr;
    if (auto it = g_by_path.find(path); it != g_by_path.end()) server = find_loaded(it->second);
    if (!server) {
        HMODULE module = LoadLibraryA(path.c_str());
        if (!module) return HRESULT_FROM_WIN32(GetLastError());
        server = find_loaded(module);
        if (server) {
            FreeLibrary(module);  // the same file under another name: one reference is enough
        } else {
            auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
            if (!get) {
                FreeLibrary(module);
                return CO_E_ERRORINDLL;
            }
            auto can_unload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
            g_servers.push_back(std::make_unique<LoadedServer>(LoadedServer{module, get, can_unload}));
            server = g_servers.back().get();
        }
        g_by_path[path] = module;
    }
    ++server->calls;
    lock.unlock();
    HRESULT hr = server->get_class_object(clsid, riid, ppv);
    lock.lock();
    --server->calls;
    return hr;
}

}  // namespace platform

STDAPI_(void) CoFreeUnusedLibraries(void) {
    std::lock_guard lock(g_mutex);
    std::erase_if(g_servers, [](const std::unique_ptr<LoadedServer>& s) {
        if (s->calls > 0 || !s->can_unload_now || s->can_unload_now() != S_OK) return false;
        std::erase_if(g_by_path, [&](const auto& entry) { return entry.second == s->module; });
        FreeLibrary(s->module);
        return true;
    });
}
