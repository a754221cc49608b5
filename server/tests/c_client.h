/* The C client's one entry, for the test that runs it. */
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when every check passed; otherwise the failing check's line, with a description in report. */
int RunCClient(const char* dllPath, const char* mediaPath, const GUID* acquirer, const char* acquirerName,
               char* report, size_t reportSize);

#ifdef __cplusplus
}
#endif
