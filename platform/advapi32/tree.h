// The key tree of a hive as the API functions need it: lookups, inserts and listings, run on a
// connection of the call's own and, where they change something, inside a write transaction.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "advapi32/handles.h"
#include "advapi32/hive.h"
#include "advapi32/names.h"
#include "advapi32/store.h"

namespace platform::registry {

// The folded path of `sub` below the key `from`, or the Win32 error that refuses `sub`.
struct Target {
    LSTATUS error = ERROR_SUCCESS;
    std::string path;
    SplitPath split;
};
Target target_below(const OpenKey& from, const char* sub);

// The hive's root and the key HKEY_CLASSES_ROOT stands for: part of the registry's shape, never
// deleted.
bool is_fixed_key(HiveId hive, int64_t id);

// The key with this id, if it still exists.
std::optional<KeyRow> key_by_id(Hive& hive, int64_t id);
// The key with this folded path, if it exists.
std::optional<KeyRow> key_by_path(Hive& hive, const std::string& path);

// The key a handle stands for, if it still exists: by id, or for a transacted handle by path.
std::optional<KeyRow> handle_key(Hive& hive, const OpenKey& key);
// The id of the handle's key, when it may exist: a plain handle's id without a lookup (the
// caller tells a deleted key by what it then finds), a transacted handle's by its path.
std::optional<int64_t> handle_key_id(Hive& hive, const OpenKey& key);

// A key at `path` looked up for a handle on key `from`: the handle's key must still exist.
struct Lookup {
    bool from_exists;
    std::optional<KeyRow> key;
};
Lookup look_up(Hive& hive, const OpenKey& from, const std::string& path);

// Runs change(hive, hive_id, key) on the existing key `sub` below the handle `hkey`, in a write
// transaction of its hive that commits when change answers ERROR_SUCCESS; the handle's own key must
// still exist.
template <class Change>
LSTATUS change_key_below(HKEY hkey, const char* sub, Change&& change) {
    auto from = find_key_handle(hkey);
    if (!from) return ERROR_INVALID_HANDLE;
    Target target = target_below(*from, sub);
    if (target.error != ERROR_SUCCESS) return target.error;
    return with_change(from->hive, [&](Hive& hive) -> LSTATUS {
        Lookup found = look_up(hive, *from, target.path);
        if (!found.from_exists) return ERROR_KEY_DELETED;
        if (!found.key) return ERROR_FILE_NOT_FOUND;
        return change(hive, from->hive, *found.key);
    });
}

int64_t insert_key(Hive& hive, int64_t parent, std::string_view name, const std::string& fold, const std::string& path);
bool has_subkeys(Hive& hive, int64_t id);
bool has_values(Hive& hive, int64_t id);
void erase_key(Hive& hive, int64_t id);
// Deletes the key's subkeys, all the way down, and then either the key itself (`with_key`) or its
// values. ERROR_ACCESS_DENIED, with nothing deleted, when some key of the tree is protected or is
// one of the hive's fixed keys. In the replay of a transaction the values stay in their rows
// until the replay settles, for values set again to be written over them.
LSTATUS erase_tree(Hive& hive, HiveId hive_id, const KeyRow& top, bool with_key);
// Records now as the key's last write time.
void touch_key(Hive& hive, int64_t id);
void set_key_protected(Hive& hive, int64_t id, bool is_protected);

// The key's subkeys (sorted as enumeration gives them) or values (in creation order) for reading
// entry `index`: taken afresh at index 0 and whenever the hive changed since the copy was taken.
// ERROR_KEY_DELETED when the key is gone. Called with the key's listing_mutex held.
LSTATUS refresh_subkeys(Hive& hive, OpenKey& key, DWORD index);
LSTATUS refresh_values(Hive& hive, OpenKey& key, DWORD index);

// Now as a FILETIME count (100 ns since 1601).
int64_t filetime_now();

}  // namespace platform::registry
