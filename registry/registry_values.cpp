/*
 * Reads, writes and deletes single registry values and creates keys, answering the Win32 code of
 * the step that decided the outcome. Writers create the missing keys of the path first, while
 * readers and the deletion open an existing key and fail without it. Two small mappings translate
 * between the library's value types and the registry's. The typed read hands back exact bytes, and
 * the string read adds the checks that make its result a terminated REG_SZ string.
 */
#include <cstring>

#include "registry/registry_primitives.h"
#include "registry/scoped_key.h"

namespace vnlib {
namespace {

// A type outside the three known ones is not refused: its bytes are stored under REG_NONE and read
// back as VNVALUETYPE_UNKNOWN.
DWORD RegistryType(tagVNVALUETYPE type) {
    switch (type) {
        case VNVALUETYPE_BINARY:
            return REG_BINARY;
        case VNVALUETYPE_DWORD:
            return REG_DWORD;
        case VNVALUETYPE_STRING:
            return REG_SZ;
        default:
            return REG_NONE;
    }
}

// Registry types without a counterpart, such as REG_EXPAND_SZ, become VNVALUETYPE_UNKNOWN; their
// bytes are still delivered.
tagVNVALUETYPE ValueType(DWORD registry_type) {
    switch (registry_type) {
        case REG_BINARY:
            return VNVALUETYPE_BINARY;
        case REG_DWORD:
            return VNVALUETYPE_DWORD;
        case REG_SZ:
            return VNVALUETYPE_STRING;
        default:
            return VNVALUETYPE_UNKNOWN;
    }
}

}  // namespace

LONG SetTypedValue(HKEY root, LPCSTR path, LPCSTR name, tagVNVALUETYPE type, const BYTE* data, DWORD count) {
    ScopedKey key;
    if (LONG rc = CreateKeyForWriting(root, path, key)) return rc;
    return RegSetValueExA(key.get(), name, 0, RegistryType(type), data, count);
}

LONG SetStringValue(HKEY root, LPCSTR path, LPCSTR name, LPCSTR value) {
    // Tested before the key is created, so a null string leaves no empty key behind.
    if (!value) return ERROR_INVALID_PARAMETER;
    ScopedKey key;
    if (LONG rc = CreateKeyForWriting(root, path, key)) return rc;
    return RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          static_cast<DWORD>(std::strlen(value) + 1));
}

LONG CreateKey(HKEY root, LPCSTR path) {
    ScopedKey key;
    return CreateKeyForWriting(root, path, key);
}

LONG QueryTypedValue(HKEY root, LPCSTR path, LPCSTR name, tagVNVALUETYPE* type, BYTE* buffer, DWORD capacity,
                     DWORD* size) {
    ScopedKey key;
    if (LONG rc = RegOpenKeyExA(root, path, 0, KEY_READ, key.receive())) return rc;
    DWORD registry_type = REG_NONE;
    // In and out: the room in the buffer before the call, the stored size after it.
    DWORD count = capacity;
    LONG rc = RegQueryValueExA(key.get(), name, nullptr, &registry_type, buffer, &count);
    if (rc == ERROR_MORE_DATA) *size = count;
    if (rc != ERROR_SUCCESS) return rc;
    *size = count;
    // A size query leaves *type alone, which is why type may be null when buffer is.
    if (buffer) *type = ValueType(registry_type);
    return ERROR_SUCCESS;
}

LONG QueryStringValue(HKEY root, LPCSTR path, LPCSTR name, LPSTR buffer, DWORD capacity, DWORD* required) {
    ScopedKey key;
    if (LONG rc = RegOpenKeyExA(root, path, 0, KEY_READ, key.receive())) return rc;
    DWORD registry_type = REG_NONE;
    DWORD stored = capacity;
    LONG rc = RegQueryValueExA(key.get(), name, nullptr, &registry_type, reinterpret_cast<BYTE*>(buffer), &stored);
    // Decided before the type is looked at, so a size query on a REG_DWORD value succeeds and
    // reports 5.
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && !buffer)) *required = stored + 1;
    if (rc != ERROR_SUCCESS || !buffer) return rc;
    if (registry_type != REG_SZ) return ERROR_BADDB;
    // The test for zero comes first, since an empty value has no last byte to look at. Three bytes
    // "abc" with room for 3 ask for 4; with room for 4 the terminator goes to index 3.
    if (stored == 0 || buffer[stored - 1] != '\0') {
        // Written without its terminator: add it, or ask for the room to add it.
        if (stored >= capacity) {
            *required = stored + 1;
            return ERROR_MORE_DATA;
        }
        buffer[stored] = '\0';
    }
    return ERROR_SUCCESS;
}

LONG DeleteValue(HKEY root, LPCSTR path, LPCSTR name) {
    ScopedKey key;
    if (LONG rc = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, key.receive())) return rc;
    return RegDeleteValueA(key.get(), name);
}

}  // namespace vnlib
