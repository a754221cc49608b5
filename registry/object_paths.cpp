#include "registry/object_paths.h"

#include <cstring>

#include "registry/component_paths.h"

namespace vnlib {

tagVNINTRFCRESULT ComposeObjectKey(REFCLSID rclsid, REFGUID object_id, KeyPath& path) {
    ComponentKey component;
    if (tagVNINTRFCRESULT r = ComposeComponentKey(rclsid, component)) return r;
    char id[kGuidKeyNameSize];
    if (ClsidToKeyName(object_id, id, kGuidKeyNameSize)) return VNINTRFC_BAD_OBJECT_ID;
    path.append(component.path).append("\\Object\\").append(id);
    return VNINTRFC_SUCCESS;
}

tagVNINTRFCRESULT ComposeObjectSettingsKey(REFCLSID rclsid, REFGUID object_id, const tagVNCLIENTID& client,
                                           bool defaults, KeyPath& path) {
    if (tagVNINTRFCRESULT r = ComposeObjectKey(rclsid, object_id, path)) return r;
    if (defaults) {
        path.append("\\Default Settings");
    } else {
        const size_t length = strnlen(client.szClientName, sizeof client.szClientName);
        if (length == sizeof client.szClientName) return VNINTRFC_INVALID_PARAMETER;
        path.append("\\User Settings\\").append(length ? client.szClientName : "Default Client");
    }
    return path.fits() ? VNINTRFC_SUCCESS : VNINTRFC_INVALID_PARAMETER;
}

tagVNINTRFCRESULT ComposeObjectIdMapKey(REFCLSID rclsid, KeyPath& path) {
    ComponentKey component;
    if (tagVNINTRFCRESULT r = ComposeComponentKey(rclsid, component)) return r;
    path.append(component.path).append("\\Object ID Map");
    return VNINTRFC_SUCCESS;
}

}  // namespace vnlib
