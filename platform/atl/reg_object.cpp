// CRegObject: replacements, then parse, then apply.
#include <statreg.h>

#include "atl/registrar_script.h"

namespace {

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

HRESULT CRegObject::run(const std::string& script, bool do_register) {
    using namespace platform::registrar;
    std::string expanded, error;
    std::vector<Root> roots;
    if (!expand_replacements(script, m_replacements, expanded, error) || !parse_script(expanded, roots, error))
        return DISP_E_EXCEPTION;
    return do_register ? register_script(roots) : unregister_script(roots);
}
