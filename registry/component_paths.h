// The component key and what lies below it, and the delivery of a composed path to a caller.
#pragma once

#include <VNComponentLib.h>

#include "registry/guid_key_names.h"
#include "registry/key_path.h"

namespace vnlib {

// The component's CLSID as a key name and the path of its key below the database root.
struct ComponentKey {
    char clsid[kGuidKeyNameSize] = {};
    KeyPath path;
};

// VNINTRFC_BAD_CLSID when the CLSID cannot be formatted.
tagVNINTRFCRESULT ComposeComponentKey(REFCLSID rclsid, ComponentKey& key);

// The key-path query convention: with a null buffer or one too small, the path's length + 1 is
// stored (the latter answering VNINTRFC_BUFFER_TOO_SMALL); a delivered path leaves the size alone.
tagVNINTRFCRESULT DeliverKeyPath(const KeyPath& path, LPSTR buffer, DWORD capacity, DWORD* required);

}  // namespace vnlib
