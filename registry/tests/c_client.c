/* The library's header as a C client sees it: the records must have the layout C++ gives them. */
#include <VNComponentLib.h>

size_t CClientSizeOfClientId(void) { return sizeof(tagVNCLIENTID); }
size_t CClientSizeOfResult(void) { return sizeof(tagVNINTRFCRESULT); }
size_t CClientSizeOfValueType(void) { return sizeof(tagVNVALUETYPE); }
int CClientValueUnknown(void) { return VNVALUETYPE_UNKNOWN; }
