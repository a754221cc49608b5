// ProgIDs: HKEY_CLASSES_ROOT\<ProgID>\CLSID, where a version-independent ProgID's CurVer names the
// current version's ProgID.
#include <objbase.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ole32/inproc_servers.h"

namespace {

// A CurVer chain longer than this is a loop.
constexpr int kMaxCurVerSteps = 8;

}  // namespace

STDAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    if (!lpszProgID || !lpclsid) return E_INVALIDARG;
    *lpclsid = CLSID_NULL;
    int n = WideCharToMultiByte(CP_ACP, 0, lpszProgID, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return CO_E_CLASSSTRING;
    std::string progid(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, lpszProgID, -1, progid.data(), n, nullptr, nullptr);
    progid.pop_back();

    // The current version first; the ProgID's own CLSID when the version it names has none.
    std::vector<std::string> chain{progid};
    std::string next;
    while (static_cast<int>(chain.size()) <= kMaxCurVerSteps && platform::read_classes_root_default(chain.back() + "\\CurVer", next) &&
           std::find(chain.begin(), chain.end(), next) == chain.end())
        chain.push_back(next);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        std::string text;
        if (!platform::read_classes_root_default(*it + "\\CLSID", text)) continue;
        std::u16string wide(text.begin(), text.end());
        return SUCCEEDED(CLSIDFromString(wide.c_str(), lpclsid)) ? S_OK : CO_E_CLASSSTRING;
    }
    return CO_E_CLASSSTRING;
}
