// The value functions of the registry API. Data is kept as the bytes given, with the count given:
// nothing adds or strips a terminator, whatever the type.
#include <windows.h>

#include <cstring>
#include <vector>

#include "advapi32/handles.h"
#include "advapi32/names.h"
#include "advapi32/replay.h"
#include "advapi32/store.h"
#include "advapi32/transacted.h"
#include "advapi32/tree.h"

using namespace platform::registry;

namespace {

std::string_view value_name(LPCSTR name) { return name ? name : ""; }

// The size rules shared by RegQueryValueExA and RegEnumValueA: no buffer asks only for the size;
// a buffer too small gets ERROR_MORE_DATA and the size needed.
LSTATUS give_data(const BYTE* data, size_t size, LPBYTE out, LPDWORD cb) {
    if (!cb) return ERROR_SUCCESS;
    LSTATUS st = ERROR_SUCCESS;
    if (out) {
        if (size > *cb)
            st = ERROR_MORE_DATA;
        else if (size > 0)
            std::memcpy(out, data, size);
    }
    *cb = static_cast<DWORD>(size);
    return st;
}

// Inside a transaction: the key a handle writes to, checked for existence and protection.
LSTATUS writable_key(Hive& hive, const OpenKey& key, int64_t& id) {
    auto row = handle_key(hive, key);
    if (!row) return ERROR_KEY_DELETED;
    if (row->is_protected) return ERROR_ACCESS_DENIED;
    id = row->id;
    return hive.write_error();
}

}  // namespace

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    auto key = find_key_handle(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (!lpData && cbData > 0) return ERROR_NOACCESS;
    std::string_view name = value_name(lpValueName);
    if (name_chars(name) > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
    std::string fold = fold_name(name);
    std::vector<BYTE> data(lpData, lpData + cbData);
    return change_through(*key, [key, name = std::string(name), fold, dwType, data = std::move(data)](Hive& hive) -> LSTATUS {
        int64_t id = 0;
        if (LSTATUS st = writable_key(hive, *key, id); st != ERROR_SUCCESS) return st;
        Replay* replay = hive.replay();
        if (auto row = replay ? replay->row_to_overwrite(hive, id, fold) : std::nullopt) {
            // The value was deleted earlier in the transaction and is made again: in its old row,
            // under the name it is given now.
            Query q(hive, "UPDATE vals SET name = ?2, type = ?3, data = ?4, written = ?5 WHERE id = ?1");
            q.bind(1, *row).bind(2, name).bind(3, static_cast<int64_t>(dwType));
            q.bind_blob(4, data.data(), data.size()).bind(5, filetime_now());
            q.step();
            replay->placed(id, fold, *row);
        } else {
            // An existing value keeps its name as first written and its place in the order. The
            // write time goes with the value, so that the change touches one page, not two.
            Query q(hive,
                    "INSERT INTO vals(key, name, fold, type, data, written) VALUES(?1, ?2, ?3, ?4, ?5, ?6)"
                    " ON CONFLICT(key, fold) DO UPDATE"
                    " SET type = excluded.type, data = excluded.data, written = excluded.written");
            q.bind(1, id).bind(2, name).bind(3, fold).bind(4, static_cast<int64_t>(dwType));
            q.bind_blob(5, data.data(), data.size()).bind(6, filetime_now());
            q.step();
            if (replay) replay->placed(id, fold, sqlite3_last_insert_rowid(hive.db()));
        }
        hive.touched().values.emplace_back(id, fold);
        return ERROR_SUCCESS;
    }, ChangeKind::sets_value);
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
    if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    auto key = find_key_handle(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    std::string fold = fold_name(value_name(lpValueName));
    return read_through(*key, [&](Hive& hive) -> LSTATUS {
        auto id = handle_key_id(hive, *key);
        if (!id) return ERROR_KEY_DELETED;
        uint64_t changes = hive.stable_changes();
        bool ready = hive.cache_ready(changes);
        if (ready) {
            if (const CachedValue* hit = hive.cache().value(*id, fold)) {
                if (lpType) *lpType = hit->type;
                return give_data(hit->data.data(), hit->data.size(), lpData, lpcbData);
            }
        }
        Query q(hive, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
        q.bind(1, *id).bind(2, fold);
        if (!q.step()) return key_by_id(hive, *id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        auto type = static_cast<DWORD>(q.integer(0));
        auto data = q.blob(1);
        if (lpType) *lpType = type;
        LSTATUS st = give_data(data.data(), data.size(), lpData, lpcbData);
        if (ready && hive.stable_changes() == changes)
            hive.cache().put_value(*id, fold, CachedValue{type, {data.begin(), data.end()}});
        return st;
    });
}

LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    auto key = find_key_handle(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::string fold = fold_name(value_name(lpValueName));
    // Through a transacted handle a missing value is told now, as the transaction sees the key; at
    // the commit, a value another handle deleted meanwhile is gone as asked, not a failure.
    const bool transacted = key->transaction != nullptr;
    if (transacted) {
        LSTATUS st = read_through(*key, [&](Hive& hive) -> LSTATUS {
            auto id = handle_key_id(hive, *key);
            if (!id) return ERROR_KEY_DELETED;
            Query q(hive, "SELECT 1 FROM vals WHERE key = ?1 AND fold = ?2");
            q.bind(1, *id).bind(2, fold);
            return q.step() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        });
        if (st != ERROR_SUCCESS) return st;
    }
    return change_through(*key, [key, fold, transacted](Hive& hive) -> LSTATUS {
        int64_t id = 0;
        if (LSTATUS st = writable_key(hive, *key, id); st != ERROR_SUCCESS) return st;
        {
            Query q(hive, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
            q.bind(1, id).bind(2, fold);
            q.step();
        }
        if (sqlite3_changes(hive.db()) == 0) return transacted ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        hive.touched().values.emplace_back(id, fold);
        touch_key(hive, id);
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    auto key = find_key_handle(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return read_through(*key, [&](Hive& hive) -> LSTATUS {
        std::lock_guard listing(key->listing_mutex);
        if (LSTATUS st = refresh_values(hive, *key, dwIndex); st != ERROR_SUCCESS) return st;
        const auto& entries = key->values.entries;
        if (dwIndex >= entries.size()) return ERROR_NO_MORE_ITEMS;
        const ValueEntry& e = entries[dwIndex];
        if (e.name.size() + 1 > *lpcchValueName) return ERROR_MORE_DATA;
        std::memcpy(lpValueName, e.name.data(), e.name.size());
        lpValueName[e.name.size()] = '\0';
        *lpcchValueName = static_cast<DWORD>(e.name.size());
        if (lpType) *lpType = e.type;
        return give_data(e.data.data(), e.data.size(), lpData, lpcbData);
    });
}
