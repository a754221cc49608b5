#include "registry/component_paths.h"

#include <cstring>

namespace vnlib {

tagVNINTRFCRESULT ComposeComponentKey(REFCLSID rclsid, ComponentKey& key) {
    if (ClsidToKeyName(rclsid, key.clsid, kGuidKeyNameSize)) return VNINTRFC_BAD_CLSID;
    key.path.append(kDatabaseRoot).append(key.clsid);
    return VNINTRFC_SUCCESS;
}

tagVNINTRFCRESULT DeliverKeyPath(const KeyPath& path, LPSTR buffer, DWORD capacity, DWORD* required) {
    DWORD needed = static_cast<DWORD>(path.length() + 1);
    if (!buffer) {
        *required = needed;
        return VNINTRFC_SUCCESS;
    }
    if (capacity < needed) {
        *required = needed;
        return VNINTRFC_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, path.c_str(), needed);
    return VNINTRFC_SUCCESS;
}

}  // namespace vnlib
