/*
 * Wraps the COM and registry calls the commands share. CreateManager goes from ProgID to CLSID to
 * object, and when a creation fails, DescribeCreationFailure turns the code into words, helped by
 * the path that RegisteredServerPath reads from the class's registration. GuidText supplies the
 * braced form used in that registry key.
 */
#include "com_client.h"

#include <unistd.h>

#include <cstdio>

namespace cli {

namespace {

constexpr char16_t kManagerProgId[] = u"InfogleanMgr.InfogleanManager";

std::string WithCode(const char* words, HRESULT hr) {
    char code[16];
    // The cast prints the negative HRESULT as eight hex digits, as in 0x80040154.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return std::string(words) + " (" + code + ")";
}

}  // namespace

HRESULT CreateManager(IInfogleanManager** ppManager) {
    *ppManager = nullptr;
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(kManagerProgId, &clsid);
    if (FAILED(hr)) return REGDB_E_CLASSNOTREG;  // an unknown ProgID: the DLL was never registered
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInfogleanManager,
                            reinterpret_cast<void**>(ppManager));
}

std::string DescribeCreationFailure(HRESULT hr, const std::string& serverPath) {
    switch (hr) {
    case REGDB_E_CLASSNOTREG: return WithCode("class not registered", hr);
    case HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND):
        // The loader says the same when the module is there but a library it needs is not.
        return WithCode(!serverPath.empty() && access(serverPath.c_str(), F_OK) == 0
                            ? "a library the module needs was not found"
                            : "module not found",
                        hr);
    case HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND): return WithCode("a function the module needs was not found", hr);
    case HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT): return WithCode("the module is not a loadable module", hr);
    case HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED): return WithCode("the module's initialisation failed", hr);
    case CO_E_ERRORINDLL: return WithCode("the module has no DllGetClassObject", hr);
    case CLASS_E_CLASSNOTAVAILABLE: return WithCode("the module does not serve this class", hr);
    case E_NOINTERFACE: return WithCode("the object is not an acquirer (no IInfogleaner)", hr);
    case E_OUTOFMEMORY: return WithCode("out of memory", hr);
    default: return WithCode("creation failed", hr);
    }
}

std::string RegisteredServerPath(REFCLSID clsid) {
    std::string subkey = "CLSID\\" + GuidText(clsid) + "\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
    char path[4096] = {};
    // One byte is held back in the zeroed buffer because a registry string may be stored without
    // its terminator. A longer value makes the query fail, and the result is then empty.
    DWORD size = sizeof path - 1, type = 0;
    // The null value name asks for the key's default value, which is where the server path is
    // kept.
    LSTATUS status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    return path;
}

std::string GuidText(REFGUID guid) {
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters, and the terminator is the 39th.
    OLECHAR text[39] = {};
    StringFromGUID2(guid, text, 39);
    return std::string(text, text + 38);  // the braced form is plain ASCII
}

void PrintError(const std::string& message) { std::fprintf(stderr, "infoglean: %s\n", message.c_str()); }

}  // namespace cli
