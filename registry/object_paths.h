// Where an object's settings live: the component key, "\Object\" and the identifier, then either
// "\Default Settings" or "\User Settings\" and the client name.
#pragma once

#include <VNComponentLib.h>

#include "registry/key_path.h"

namespace vnlib {

// VNINTRFC_BAD_CLSID or VNINTRFC_BAD_OBJECT_ID when a GUID cannot be formatted,
// VNINTRFC_INVALID_PARAMETER when the client name is not terminated within its record or the path
// does not fit.
tagVNINTRFCRESULT ComposeObjectSettingsKey(REFCLSID rclsid, REFGUID object_id, const tagVNCLIENTID& client,
                                           bool defaults, KeyPath& path);

// The component's object ID map below the database root; VNINTRFC_BAD_CLSID on failure.
tagVNINTRFCRESULT ComposeObjectIdMapKey(REFCLSID rclsid, KeyPath& path);

// The component's key of one object, "...\Object\{id}"; nonzero when a GUID cannot be formatted.
tagVNINTRFCRESULT ComposeObjectKey(REFCLSID rclsid, REFGUID object_id, KeyPath& path);

}  // namespace vnlib
