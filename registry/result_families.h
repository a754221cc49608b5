// Each exported function turns the Win32 code of its registry step into a result by the table of
// its family; the families differ in how they read a short buffer and everything unnamed.
#pragma once

#include <VNComponentLib.h>

namespace vnlib {

// Writes, deletions and copies.
tagVNINTRFCRESULT WriteResult(LONG code);
// Typed property reads: a short buffer is a registry failure, its size stored all the same.
tagVNINTRFCRESULT TypedReadResult(LONG code);
// String reads and the object-key lookup.
tagVNINTRFCRESULT StringReadResult(LONG code);
tagVNINTRFCRESULT FriendlyNameResult(LONG code);
tagVNINTRFCRESULT EnumerationResult(LONG code);
// Reading a component's "File" value.
tagVNINTRFCRESULT ComponentLoadingResult(LONG code);

}  // namespace vnlib
