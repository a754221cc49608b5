/* Shell path helpers. Both '\' and '/' separate path components. */
#pragma once

#include "windows.h"

EXTERN_C_START

LPSTR WINAPI PathFindFileNameA(LPCSTR pszPath);
BOOL WINAPI PathIsFileSpecA(LPCSTR pszPath);
BOOL WINAPI PathRemoveFileSpecA(LPSTR pszPath);
/* pszDest holds MAX_PATH characters; a longer result gives NULL and an empty pszDest. */
LPSTR WINAPI PathCombineA(LPSTR pszDest, LPCSTR pszDir, LPCSTR pszFile);

/* Deletes the key and everything below it; with pszSubKey NULL, empties hkey of subkeys and values
   and keeps it (a predefined root key gives ERROR_ACCESS_DENIED). */
LSTATUS WINAPI SHDeleteKeyA(HKEY hkey, LPCSTR pszSubKey);
/* Deletes the key (hkey itself when pszSubKey is NULL) only when it has neither subkeys nor values;
   ERROR_DIR_NOT_EMPTY otherwise. */
LSTATUS WINAPI SHDeleteEmptyKeyA(HKEY hkey, LPCSTR pszSubKey);

EXTERN_C_END
