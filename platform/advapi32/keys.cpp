// The key functions of the registry API: creating, opening, closing, deleting and enumerating
// keys, and what a key holds.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "advapi32/flush.h"
#include "advapi32/handles.h"
#include "advapi32/names.h"
#include "advapi32/store.h"
#include "advapi32/transacted.h"
#include "advapi32/tree.h"

using namespace platform::registry;

namespace {

// One right out of kWriteRights is enough, so a request that mixes reading and writing counts as
// writing.
bool wants_write(REGSAM access) { return (access & kWriteRights) != 0; }

// Both view flags are dropped before the rights are stored in a handle and play no part in the
// lookup, so a 32-bit and a 64-bit request for one path reach the same key.
REGSAM without_view_flags(REGSAM access) { return access & ~static_cast<REGSAM>(KEY_WOW64_32KEY | KEY_WOW64_64KEY); }

// Why the key may not be changed: protected, or in a hive this process cannot change.
LSTATUS write_refusal(const Hive& hive, const KeyRow& key) {
    // Protection is judged first: a protected key gives ERROR_ACCESS_DENIED even when the hive's
    // own refusal is ERROR_DISK_FULL. For an unprotected key in a writable hive the result is
    // ERROR_SUCCESS.
    return key.is_protected ? ERROR_ACCESS_DENIED : hive.write_error();
}

// A handle for writing is refused where writing is forbidden; a full disk refuses the writes.
bool open_for_writing_refused(const Hive& hive, const KeyRow& key) {
    // Only ERROR_ACCESS_DENIED counts here. With ERROR_DISK_FULL the handle still opens, and each
    // later write meets write_refusal or a similar check.
    return key.is_protected || hive.write_error() == ERROR_ACCESS_DENIED;
}

// The key at `path` below the handle `from`, opened with `access`: its id, or why not.
LSTATUS find_existing(Hive& hive, const OpenKey& from, const std::string& path, REGSAM access, int64_t& id) {
    Lookup found = look_up(hive, from, path);
    // A starting key that is gone is told apart from a missing path, because RegCreateKeyExA goes
    // on to create only after ERROR_FILE_NOT_FOUND.
    if (!found.from_exists) return ERROR_KEY_DELETED;
    if (!found.key) return ERROR_FILE_NOT_FOUND;
    // The id is set only on success, so a refused caller keeps the value it passed in.
    if (wants_write(access) && open_for_writing_refused(hive, *found.key)) return ERROR_ACCESS_DENIED;
    id = found.key->id;
    return ERROR_SUCCESS;
}

// Inside a write transaction: makes what is missing of the path `parts` below the handle `from`
// (`path` is where that leads). Creation is judged by the key's protection, not by the rights the
// handle was opened with: a handle opened for reading may create below a key that allows it.
LSTATUS make_path(Hive& hive, const OpenKey& from, const std::vector<std::string_view>& parts,
                  const std::string& path, REGSAM access, bool& created, int64_t& id) {
    // Looked at again inside the transaction: another thread or process may have made some of
    // the path since.
    created = false;
    auto parent = handle_key(hive, from);
    if (!parent) return ERROR_KEY_DELETED;
    // This comes before the walk, so a hive that cannot be changed refuses even when another
    // thread has made the whole path meanwhile.
    if (!hive.writable()) return hive.write_error();
    // The depth is that of the full path from the hive's root, not of the part below the handle:
    // 512 names pass, 513 are refused, and nothing has been inserted yet.
    if (key_depth(path) > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    // The walk extends the folded path one name at a time: from "SOFTWARE" with the parts "Acme"
    // and "App" it looks up "SOFTWARE\ACME", then "SOFTWARE\ACME\APP". With no parts the starting
    // key itself is the result.
    std::string at = from.path;
    for (auto part : parts) {
        std::string fold = fold_name(part);
        at = child_path(at, fold);
        if (auto existing = key_by_path(hive, at)) {
            parent = existing;
            continue;
        }
        // Only the direct parent of a missing key is judged, so a protected key further up does
        // not block creation below an existing unprotected child.
        if (parent->is_protected) return ERROR_ACCESS_DENIED;
        // The row gets the name as the caller spelled it next to the folded form used for lookups.
        // The new key counts as unprotected, so the names after it can be made below it.
        parent = KeyRow{insert_key(hive, parent->id, part, fold, at), false};
        created = true;
    }
    // Reached without creating anything when the path came into being after the first lookup. The
    // key is then merely opened, so the same protection rule as in find_existing applies.
    if (!created && wants_write(access) && parent->is_protected) return ERROR_ACCESS_DENIED;
    id = parent->id;
    return ERROR_SUCCESS;
}

// The caller must have checked that `out` holds name.size() + 1 bytes. The count handed back
// leaves out the terminating zero.
void copy_name(const std::string& name, LPSTR out, LPDWORD cch) {
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = '\0';
    *cch = static_cast<DWORD>(name.size());
}

// Splits the 64-bit time into its halves: 0x0000000100000002 gives low 2 and high 1. The time is
// optional for callers, so a null pointer is passed over.
void store_filetime(PFILETIME ft, int64_t value) {
    if (!ft) return;
    ft->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
    ft->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
}

}  // namespace

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    // A null lpSubKey is not refused here, unlike in RegCreateKeyExA; target_below decides what it
    // leads to.
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    auto from = find_key_handle(hKey);
    if (!from) return ERROR_INVALID_HANDLE;
    Target target = target_below(*from, lpSubKey);
    if (target.error != ERROR_SUCCESS) return target.error;
    REGSAM access = without_view_flags(samDesired);
    int64_t id = 0;
    LSTATUS st = with_hive(from->hive, [&](Hive& hive) { return find_existing(hive, *from, target.path, access, id); });
    // The result was set to null above, so each failure from there on leaves the caller with a
    // null handle.
    if (st != ERROR_SUCCESS) return st;
    *phkResult = add_key_handle(std::make_shared<OpenKey>(from->hive, id, std::move(target.path), access));
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                               const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult || !lpSubKey) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    auto from = find_key_handle(hKey);
    if (!from) return ERROR_INVALID_HANDLE;
    Target target = target_below(*from, lpSubKey);
    if (target.error != ERROR_SUCCESS) return target.error;
    REGSAM access = without_view_flags(samDesired);
    int64_t id = 0;
    bool created = false;
    // Opening what exists needs no write transaction; only a missing key takes one.
    LSTATUS st = with_hive(from->hive, [&](Hive& hive) { return find_existing(hive, *from, target.path, access, id); });
    // Other results, such as ERROR_KEY_DELETED or ERROR_ACCESS_DENIED, are final. If someone else
    // makes the key between the two steps, make_path finds it and leaves `created` false, so the
    // disposition says the key was opened.
    if (st == ERROR_FILE_NOT_FOUND) {
        st = with_change(from->hive, [&](Hive& hive) {
            return make_path(hive, *from, target.split.parts, target.path, access, created, id);
        });
    }
    if (st != ERROR_SUCCESS) return st;
    *phkResult = add_key_handle(std::make_shared<OpenKey>(from->hive, id, std::move(target.path), access));
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

namespace {

// Where a transacted open or create starts: the handle, the path below it, the transaction's work
// on that hive, and what looking the key up as the transaction sees it gave (`found`: ERROR_SUCCESS
// with the key's `id`, ERROR_FILE_NOT_FOUND, or why not).
struct TransactedLookup {
    // Shared ownership keeps the starting handle's data alive for work that is queued until the
    // commit, even if the caller closes the handle first.
    std::shared_ptr<OpenKey> from;
    Target target;
    std::shared_ptr<RegistryTransaction> work;
    REGSAM access = 0;
    int64_t id = 0;
    LSTATUS found = ERROR_SUCCESS;
};

// ERROR_SUCCESS once the lookup was made; else why it could not be.
LSTATUS look_up_transacted(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, HANDLE hTransaction, TransactedLookup& out) {
    out.from = find_key_handle(hKey);
    if (!out.from) return ERROR_INVALID_HANDLE;
    out.target = target_below(*out.from, lpSubKey);
    if (out.target.error != ERROR_SUCCESS) return out.target.error;
    // Asked for after the handle and the path have passed their checks, so a malformed call
    // returns before the transaction is involved.
    if (LSTATUS st = registry_work(hTransaction, out.from->hive, out.work); st != ERROR_SUCCESS) return st;
    out.access = without_view_flags(samDesired);
    // The result goes to `found` and not to the return value, so that RegCreateKeyTransactedA can
    // treat ERROR_FILE_NOT_FOUND as a reason to create while RegOpenKeyTransactedA returns it as
    // an error.
    out.found = out.work->read(
        [&](Hive& hive) { return find_existing(hive, *out.from, out.target.path, out.access, out.id); });
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS WINAPI RegOpenKeyTransactedA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult,
                                     HANDLE hTransaction, PVOID pExtendedParemeter) {
    if (!phkResult || pExtendedParemeter) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    TransactedLookup l;
    if (LSTATUS st = look_up_transacted(hKey, lpSubKey, samDesired, hTransaction, l); st != ERROR_SUCCESS) return st;
    // The new handle carries the transaction's work and id 0 instead of the id just found; it is
    // the path that names its key.
    if (l.found != ERROR_SUCCESS) return l.found;
    *phkResult = add_key_handle(std::make_shared<OpenKey>(l.from->hive, 0, std::move(l.target.path), l.access, l.work));
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCreateKeyTransactedA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                                       const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition,
                                       HANDLE hTransaction, PVOID pExtendedParemeter) {
    if (!phkResult || !lpSubKey || pExtendedParemeter) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    TransactedLookup l;
    if (LSTATUS st = look_up_transacted(hKey, lpSubKey, samDesired, hTransaction, l); st != ERROR_SUCCESS) return st;
    const auto& from = l.from;
    Target& target = l.target;
    const REGSAM access = l.access;
    bool created = false;
    LSTATUS st = l.found;
    if (st == ERROR_FILE_NOT_FOUND) {
        // Made at the commit, with the rest of the transaction's changes.
        if (key_depth(target.path) > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
        // Told now, because otherwise the caller would get a handle to a key whose creation is
        // bound to be refused at the commit.
        if (st = hive_write_error(from->hive); st != ERROR_SUCCESS) return st;
        // The parts are views that own no text. The queued change runs after this call has
        // returned, so it needs strings of its own.
        std::vector<std::string> parts(target.split.parts.begin(), target.split.parts.end());
        // The path is copied and not moved, since the handle made below still needs it. Capturing
        // `from` by value keeps the starting key's data alive until the change runs.
        st = l.work->add([from, parts = std::move(parts), path = target.path, access](Hive& hive) -> LSTATUS {
            std::vector<std::string_view> names(parts.begin(), parts.end());
            // Both results are dropped: the disposition was already given to the caller, and a key
            // that someone else made before the commit is simply accepted by make_path.
            bool made = false;
            int64_t made_id = 0;
            return make_path(hive, *from, names, path, access, made, made_id);
        });
        created = true;
    }
    if (st != ERROR_SUCCESS) return st;
    *phkResult = add_key_handle(std::make_shared<OpenKey>(from->hive, 0, std::move(target.path), access, l.work));
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    // Predefined keys are never removed from the handle table, so closing one succeeds and it
    // stays usable.
    if (is_predefined_key(hKey)) return find_key_handle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    return remove_key_handle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    return change_key_below(hKey, lpSubKey, [](Hive& hive, HiveId hive_id, const KeyRow& key) -> LSTATUS {
        // Fixed keys are refused before the hive's state is looked at, so deleting one gives
        // ERROR_ACCESS_DENIED on a full disk too.
        if (is_fixed_key(hive_id, key.id)) return ERROR_ACCESS_DENIED;
        if (LSTATUS st = write_refusal(hive, key); st != ERROR_SUCCESS) return st;
        // This call deletes a single key and never its subkeys; RegDeleteTreeA is the call that
        // takes a whole tree.
        if (has_subkeys(hive, key.id)) return ERROR_ACCESS_DENIED;
        erase_key(hive, key.id);
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
    auto key = find_key_handle(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    // Null and "" both mean the handle's own key. The flag is passed on to erase_tree, which is
    // how it learns whether the top key was named by a subkey path.
    const bool with_key = lpSubKey && *lpSubKey;
    std::string path = key->path;
    if (with_key) {
        Target target = target_below(*key, lpSubKey);
        if (target.error != ERROR_SUCCESS) return target.error;
        path = std::move(target.path);
    } else if ((key->access & (DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE)) !=
               (DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE)) {
        // The rights are checked only when the handle's own key is meant, and all four are needed:
        // a handle with KEY_SET_VALUE but without DELETE is refused.
        return ERROR_ACCESS_DENIED;
    }
    // Through a transacted handle a missing subkey is told now, as the transaction sees the tree;
    // at the commit, a tree another handle deleted meanwhile is gone as asked, not a failure.
    const bool transacted = key->transaction != nullptr;
    if (transacted && with_key) {
        LSTATUS st = read_through(*key, [&](Hive& hive) -> LSTATUS {
            Lookup found = look_up(hive, *key, path);
            if (!found.from_exists) return ERROR_KEY_DELETED;
            return found.key ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        });
        if (st != ERROR_SUCCESS) return st;
    }
    // Everything is captured by value because a change through a transacted handle runs at the
    // commit, when this call's locals are gone.
    return change_through(*key, [key, path, with_key, transacted](Hive& hive) -> LSTATUS {
        // The starting key is looked up again at the time of the change, since it may have been
        // deleted after the checks above.
        auto top = handle_key(hive, *key);
        if (!top) return ERROR_KEY_DELETED;
        if (with_key) {
            top = key_by_path(hive, path);
            if (!top) return transacted ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        }
        return erase_tree(hive, key->hive, *top, with_key);
    });
}

LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcchName || lpReserved) return ERROR_INVALID_PARAMETER;
    auto key = find_key_handle(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    return read_through(*key, [&](Hive& hive) -> LSTATUS {
        // Threads may share one handle and with it the cached list. The lock is held until the
        // entry has been copied out, because `e` refers into that list and a refresh by another
        // thread could replace it.
        std::lock_guard listing(key->listing_mutex);
        if (LSTATUS st = refresh_subkeys(hive, *key, dwIndex); st != ERROR_SUCCESS) return st;
        const auto& entries = key->subkeys.entries;
        if (dwIndex >= entries.size()) return ERROR_NO_MORE_ITEMS;
        const SubkeyEntry& e = entries[dwIndex];
        // The buffer must also hold the terminating zero: a name of 8 bytes needs a count of at
        // least 9. On ERROR_MORE_DATA the count is left as the caller set it.
        if (e.name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
        copy_name(e.name, lpName, lpcchName);
        if (lpcchClass) {
            // The class is reported as empty. The zero is written only when there is a buffer with
            // room for it, while the length is set either way.
            if (lpClass && *lpcchClass > 0) *lpClass = '\0';
            *lpcchClass = 0;
        }
        store_filetime(lpftLastWriteTime, e.written);
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                                LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                PFILETIME lpftLastWriteTime) {
    if (lpReserved) return ERROR_INVALID_PARAMETER;
    auto key = find_key_handle(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return read_through(*key, [&](Hive& hive) -> LSTATUS {
        auto id = handle_key_id(hive, *key);
        if (!id) return ERROR_KEY_DELETED;
        // Column 0 is the latest write to the key or any of its values. max() over no rows is
        // NULL, and so is max(a, NULL), hence each ifnull. length() counts characters in text, so
        // the names are cast to BLOB to get bytes: "é" counts as 2.
        Query q(hive,
                "SELECT max(k.written, (SELECT ifnull(max(written), 0) FROM vals WHERE key = k.id)),"
                " (SELECT count(*) FROM keys WHERE parent = k.id),"
                " (SELECT ifnull(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = k.id),"
                " (SELECT count(*) FROM vals WHERE key = k.id),"
                " (SELECT ifnull(max(length(CAST(name AS BLOB))), 0) FROM vals WHERE key = k.id),"
                " (SELECT ifnull(max(length(data)), 0) FROM vals WHERE key = k.id)"
                " FROM keys AS k WHERE k.id = ?1");
        q.bind(1, *id);
        // The outer SELECT gives a row only when the key itself exists, so no row means it is
        // gone; a key without subkeys or values still gives one, with zeros.
        if (!q.step()) return ERROR_KEY_DELETED;
        auto put = [](LPDWORD out, int64_t v) {
            // Each output is optional, and a null pointer skips it.
            if (out) *out = static_cast<DWORD>(v);
        };
        if (lpcchClass) {
            if (lpClass && *lpcchClass > 0) *lpClass = '\0';
            *lpcchClass = 0;
        }
        put(lpcSubKeys, q.integer(1));
        put(lpcbMaxSubKeyLen, q.integer(2));
        put(lpcbMaxClassLen, 0);
        put(lpcValues, q.integer(3));
        put(lpcbMaxValueNameLen, q.integer(4));
        put(lpcbMaxValueLen, q.integer(5));
        put(lpcbSecurityDescriptor, 0);
        store_filetime(lpftLastWriteTime, q.integer(0));
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegFlushKey(HKEY hKey) {
    auto key = find_key_handle(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    return with_hive(key->hive, [&](Hive& hive) -> LSTATUS {
        // A deleted key is reported before the hive's state matters. After that, a hive this
        // process cannot change gives success without a flush.
        if (!handle_key(hive, *key)) return ERROR_KEY_DELETED;
        if (!hive.writable()) return ERROR_SUCCESS;
        return flush_hive(hive);
    });
}
