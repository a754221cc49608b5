// The registry steps under every exported function. Each opens the keys it needs and closes them
// before it returns, and answers a Win32 error code.
#pragma once

#include <VNComponentLib.h>

namespace vnlib {

LONG SetTypedValue(HKEY root, LPCSTR path, LPCSTR name, tagVNVALUETYPE type, const BYTE* data, DWORD count);
// The string with its terminator; ERROR_INVALID_PARAMETER for a null string, before any key exists.
LONG SetStringValue(HKEY root, LPCSTR path, LPCSTR name, LPCSTR value);
LONG CreateKey(HKEY root, LPCSTR path);
// Stores the exact byte count on success and on ERROR_MORE_DATA; the type only when a buffer is
// given and the read succeeds.
LONG QueryTypedValue(HKEY root, LPCSTR path, LPCSTR name, tagVNVALUETYPE* type, BYTE* buffer, DWORD capacity,
                     DWORD* size);
// Reports one byte more than the stored size. A delivered string is always zero-terminated: a
// stored string without its terminator gets one when the buffer has room, and ERROR_MORE_DATA with
// the required size when it has not. ERROR_BADDB for a value that is not REG_SZ.
LONG QueryStringValue(HKEY root, LPCSTR path, LPCSTR name, LPSTR buffer, DWORD capacity, DWORD* required);
LONG DeleteValue(HKEY root, LPCSTR path, LPCSTR name);
// The key with every subkey; ERROR_BADKEY for a null or empty path.
LONG DeleteKeyTree(HKEY parent, LPCSTR path);
// Merges the source tree into the destination: subkeys depth first, then the values.
LONG CopyKeyTree(HKEY source_parent, HKEY dest_parent, LPCSTR source_path, LPCSTR dest_path);
// Whether the key (root, path) is the key (ancestor_root, ancestor_path) or lies below it, judged
// by their names: the same root handle, or HKEY_CLASSES_ROOT against the machine's classes key.
// Keys reached through other open handles, or names that differ only in the case of a letter
// beyond ASCII, are not recognised here.
bool IsAtOrBelow(HKEY root, LPCSTR path, HKEY ancestor_root, LPCSTR ancestor_path);
// The name of the first REG_BINARY value holding exactly `count` bytes equal to `data`, delivered
// by the key-path convention; ERROR_BADDB when no value matches.
LONG FindValueNameByData(HKEY root, LPCSTR path, LPSTR buffer, DWORD capacity, DWORD* required, const BYTE* data,
                         DWORD count);

}  // namespace vnlib
