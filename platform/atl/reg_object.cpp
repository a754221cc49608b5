// CRegObject: replacements, then parse, then apply.
#include <statreg.h>

#include "atl/registrar_script.h"

namespace {

// Collects replacement pairs and runs registration scripts, given as a string or read from a
// module's resource, to register or to unregister. The string and resource entry points all end in
// run, which expands the replacements, parses the whole script and only then applies it.
// Replacements must be added before the run that uses them, and they stay for later runs until
// ClearReplacements.
std::string utf8_of(LPCOLESTR s) {
    if (!s) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

}  // namespace

HRESULT CRegObject::AddReplacement(LPCOLESTR lpszKey, LPCOLESTR lpszItem) {
    if (!lpszKey || !lpszItem) return E_INVALIDARG;
    m_replacements.emplace_back(utf8_of(lpszKey), utf8_of(lpszItem));
    return S_OK;
}

HRESULT CRegObject::ClearReplacements() {
    m_replacements.clear();
    return S_OK;
}

HRESULT CRegObject::StringRegister(LPCOLESTR bstrData) {
    if (!bstrData) return E_INVALIDARG;
    return run(utf8_of(bstrData), true);
}

HRESULT CRegObject::StringUnregister(LPCOLESTR bstrData) {
    if (!bstrData) return E_INVALIDARG;
    return run(utf8_of(bstrData), false);
}

HRESULT CRegObject::ResourceRegister(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType) {
    return run_resource(resFileName, nID, szType, true);
}

HRESULT CRegObject::ResourceUnregister(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType) {
    return run_resource(resFileName, nID, szType, false);
}

HRESULT CRegObject::run_resource(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType, bool do_register) {
    if (!resFileName || !szType) return E_INVALIDARG;
    // A reference of our own, so that the module cannot go while its script is read.
    HMODULE module = LoadLibraryA(utf8_of(resFileName).c_str());
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    std::string type = utf8_of(szType);
    HRESULT hr = S_OK;
    std::string script;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(nID), type.c_str());
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data)
        script.assign(static_cast<const char*>(data), SizeofResource(module, found));
    else
        hr = HRESULT_FROM_WIN32(GetLastError());
    // On failure hr already holds the error code, taken before FreeLibrary can change the thread's
    // last error.
    if (SUCCEEDED(hr)) hr = run(script, do_register);
    FreeLibrary(module);
    return hr;
}

HRESULT CRegObject::run(const std::string& script, bool do_register) {
    using namespace platform::registrar;
    std::string expanded, error;
    std::vector<Root> roots;
    // Both stages finish before the registry is touched, so an unknown replacement or a syntax
    // error leaves nothing half applied.
    if (!expand_replacements(script, m_replacements, expanded, error) || !parse_script(expanded, roots, error))
        return DISP_E_EXCEPTION;
    return do_register ? register_script(roots) : unregister_script(roots);
}
