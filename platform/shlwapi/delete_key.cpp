// Deleting registry keys with the shell's rules: a whole tree, or a key only when it is empty.
#include <shlwapi.h>

#include <string>
#include <vector>

#include "advapi32/handles.h"
#include "advapi32/store.h"
#include "advapi32/tree.h"

using namespace platform::registry;

namespace {

LSTATUS delete_tree(HKEY parent, const char* sub);

// Key names are up to 255 characters; in UTF-8 that is at most four bytes each.
constexpr DWORD kNameBufferSize = 4 * 255 + 1;

// The names of a key's subkeys or values, taken first: deleting while enumerating would shift
// the indexes.
template <class Enumerate>
LSTATUS names_of(Enumerate enumerate, std::vector<std::string>& names) {
    char name[kNameBufferSize];
    for (DWORD i = 0;; ++i) {
        DWORD cch = kNameBufferSize;
        LSTATUS st = enumerate(i, name, &cch);
        if (st == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (st != ERROR_SUCCESS) return st;
        names.emplace_back(name, cch);
    }
}

// Deletes every subkey of the key, and its values too when asked.
LSTATUS empty_key(HKEY key, bool values) {
    std::vector<std::string> names;
    LSTATUS st = names_of(
        [&](DWORD i, char* name, DWORD* cch) { return RegEnumKeyExA(key, i, name, cch, nullptr, nullptr, nullptr, nullptr); },
        names);
    for (const auto& child : names) {
        if (st != ERROR_SUCCESS) return st;
        st = delete_tree(key, child.c_str());
    }
    if (st != ERROR_SUCCESS || !values) return st;
    names.clear();
    st = names_of(
        [&](DWORD i, char* name, DWORD* cch) { return RegEnumValueA(key, i, name, cch, nullptr, nullptr, nullptr, nullptr); },
        names);
    for (const auto& value : names) {
        if (st != ERROR_SUCCESS) return st;
        st = RegDeleteValueA(key, value.c_str());
    }
    return st;
}

LSTATUS delete_tree(HKEY parent, const char* sub) {
    HKEY key = nullptr;
    LSTATUS st = RegOpenKeyExA(parent, sub, 0, KEY_ENUMERATE_SUB_KEYS, &key);
    if (st != ERROR_SUCCESS) return st;
    st = empty_key(key, false);
    RegCloseKey(key);
    return st == ERROR_SUCCESS ? RegDeleteKeyA(parent, sub) : st;
}

}  // namespace

LSTATUS WINAPI SHDeleteKeyA(HKEY hkey, LPCSTR pszSubKey) {
    if (pszSubKey) return delete_tree(hkey, pszSubKey);
    // No subkey name empties the handle's own key of subkeys and values, as RegDeleteTree does,
    // and keeps the key. A hive is never emptied that way.
    if (hkey == HKEY_CLASSES_ROOT || hkey == HKEY_CURRENT_USER || hkey == HKEY_LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
    return empty_key(hkey, true);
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
