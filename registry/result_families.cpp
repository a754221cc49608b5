/*
 * Maps Win32 codes to library results through one shared switch, to which most families pass their
 * own answers for a short buffer and for unnamed codes.
 */
#include "registry/result_families.h"

namespace vnlib {
namespace {

// Success and access denied read the same in the families that come through here; only the other
// two answers vary.
tagVNINTRFCRESULT Translate(LONG code, tagVNINTRFCRESULT more_data, tagVNINTRFCRESULT other) {
    switch (code) {
        case ERROR_SUCCESS:
            return VNINTRFC_SUCCESS;
        case ERROR_MORE_DATA:
            return more_data;
        case ERROR_ACCESS_DENIED:
            return VNINTRFC_ACCESS_DENIED;
        default:
            return other;
    }
}

}  // namespace

tagVNINTRFCRESULT WriteResult(LONG code) {
    return Translate(code, VNINTRFC_REGISTRY_FAILURE, VNINTRFC_REGISTRY_FAILURE);
}

tagVNINTRFCRESULT TypedReadResult(LONG code) {
    return Translate(code, VNINTRFC_REGISTRY_FAILURE, VNINTRFC_REGISTRY_FAILURE);
}

// ERROR_BADDB, from a value that is not REG_SZ, falls under the registry failure.
tagVNINTRFCRESULT StringReadResult(LONG code) {
    return Translate(code, VNINTRFC_BUFFER_TOO_SMALL, VNINTRFC_REGISTRY_FAILURE);
}

// A name of the wrong type is reported like a missing one.
tagVNINTRFCRESULT FriendlyNameResult(LONG code) {
    return Translate(code, VNINTRFC_BUFFER_TOO_SMALL, VNINTRFC_NOT_FOUND);
}

// A category that cannot be read is simply not found, whatever the reason.
tagVNINTRFCRESULT EnumerationResult(LONG code) {
    return code == ERROR_SUCCESS ? VNINTRFC_SUCCESS : VNINTRFC_NOT_FOUND;
}

// A "File" value too long for the buffer counts as no file at all, so nothing is loaded from a cut
// path.
tagVNINTRFCRESULT ComponentLoadingResult(LONG code) {
    return Translate(code, VNINTRFC_NOT_FOUND, VNINTRFC_NOT_FOUND);
}

}  // namespace vnlib
