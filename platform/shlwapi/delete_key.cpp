// Deleting registry keys with the shell's rules: a whole tree, or a key only when it is empty.
#include <shlwapi.h>

#include <string>
#include <vector>

#include "advapi32/handles.h"
#include "advapi32/store.h"
#include "advapi32/tree.h"

using namespace platform::registry;

namespace {

// Key names are up to 255 characters; in UTF-8 that is at most four bytes each.
constexpr DWORD kNameBufferSize = 4 * 255 + 1;

LSTATUS delete_tree(HKEY parent, const char* sub) {
    HKEY key = nullptr;
    LSTATUS st = RegOpenKeyExA(parent, sub, 0, KEY_ENUMERATE_SUB_KEYS, &key);
    if (st != ERROR_SUCCESS) return st;
    // Names first, deletions after: deleting while enumerating would shift the indexes.
    std::vector<std::string> names;
    char name[kNameBufferSize];
    for (DWORD i = 0;; ++i) {
        DWORD cch = kNameBufferSize;
        st = RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (st != ERROR_SUCCESS) break;
        names.emplace_back(name, cch);
    }
    if (st == ERROR_NO_MORE_ITEMS) st = ERROR_SUCCESS;
    for (const auto& child : names) {
        if (st != ERROR_SUCCESS) break;
        st = delete_tree(key, child.c_str());
    }
    RegCloseKey(key);
    return st == ERROR_SUCCESS ? RegDeleteKeyA(parent, sub) : st;
}

}  // namespace

LSTATUS WINAPI SHDeleteKeyA(HKEY hkey, LPCSTR pszSubKey) {
    if (!pszSubKey) return ERROR_INVALID_PARAMETER;
    return delete_tree(hkey, pszSubKey);
}

LSTATUS WINAPI SHDeleteEmptyKeyA(HKEY hkey, LPCSTR pszSubKey) {
    // The emptiness check and the deletion are one transaction: a value another process adds in
    // between is never deleted with the key.
    return change_key_below(hkey, pszSubKey, [](Hive& hive, HiveId hive_id, const KeyRow& key) -> LSTATUS {
        if (is_fixed_key(hive_id, key.id) || key.is_protected) return ERROR_ACCESS_DENIED;
        if (!hive.writable()) return hive.write_error();
        if (has_subkeys(hive, key.id) || has_values(hive, key.id)) return ERROR_DIR_NOT_EMPTY;
        erase_key(hive, key.id);
        return ERROR_SUCCESS;
    });
}
