/* Shell path helpers. Both '\' and '/' separate path components. */
#pragma once

#include "windows.h"

EXTERN_C_START

LPSTR WINAPI PathFindFileNameA(LPCSTR pszPath);
BOOL WINAPI PathIsFileSpecA(LPCSTR pszPath);
BOOL WINAPI PathRemoveFileSpecA(LPSTR pszPath);
/* pszDest holds MAX_PATH characters; a longer result gives NULL and an empty pszDest. */
LPSTR WINAPI PathCombineA(LPSTR pszDest, LPCSTR pszDir, LPCSTR pszFile);

EXTERN_C_END
