// Object identifiers: the machine-wide and the per-user object ID maps, reconciled on every lookup.
#include <objbase.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "registry/guid_key_names.h"
#include "registry/object_paths.h"
#include "registry/registry_primitives.h"
#include "registry/result_families.h"
#include "registry/scoped_key.h"

using namespace vnlib;

namespace vnlib {

LONG FindValueNameByData(HKEY root, LPCSTR path, LPSTR buffer, DWORD capacity, DWORD* required, const BYTE* data,
                         DWORD count) {
    ScopedKey key;
    if (LONG rc = RegOpenKeyExA(root, path, 0, KEY_READ, key.receive())) return rc;
    DWORD longest_name = 0, largest_data = 0;
    if (LONG rc = RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   &longest_name, &largest_data, nullptr, nullptr))
        return rc;
    try {
        std::vector<char> name(longest_name + 1);
        std::vector<BYTE> value(largest_data + 1);
        for (DWORD index = 0;; ++index) {
            DWORD name_length = static_cast<DWORD>(name.size());
            DWORD value_size = static_cast<DWORD>(value.size());
            DWORD type = REG_NONE;
            if (RegEnumValueA(key.get(), index, name.data(), &name_length, nullptr, &type, value.data(),
                              &value_size))
                return ERROR_BADDB;
            if (type != REG_BINARY || value_size != count || std::memcmp(value.data(), data, count) != 0) continue;
            DWORD needed = name_length + 1;
            if (!buffer) {
                *required = needed;
                return ERROR_SUCCESS;
            }
            if (capacity < needed) {
                *required = needed;
                return ERROR_MORE_DATA;
            }
            std::memcpy(buffer, name.data(), needed);
            return ERROR_SUCCESS;
        }
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

}  // namespace vnlib

namespace {

// A map entry counts only as 16 bytes of REG_BINARY: anything else would give a partial identifier.
bool ReadMapEntry(HKEY root, const KeyPath& map, LPCSTR object_key, GUID& id) {
    tagVNVALUETYPE type = VNVALUETYPE_UNKNOWN;
    DWORD size = 0;
    GUID read = GUID_NULL;
    if (QueryTypedValue(root, map.c_str(), object_key, &type, reinterpret_cast<BYTE*>(&read), sizeof read, &size) ||
        type != VNVALUETYPE_BINARY || size != sizeof read)
        return false;
    id = read;
    return true;
}

LONG WriteMapEntry(HKEY root, const KeyPath& map, LPCSTR object_key, const GUID& id) {
    return SetTypedValue(root, map.c_str(), object_key, VNVALUETYPE_BINARY, reinterpret_cast<const BYTE*>(&id),
                         sizeof id);
}

// The machine-wide identifier wins: the user's settings under the other one move to it.
void MoveUserSettings(REFCLSID rclsid, const KeyPath& map, LPCSTR object_key, const GUID& from, const GUID& to) {
    KeyPath source, dest;
    if (ComposeObjectKey(rclsid, from, source) || ComposeObjectKey(rclsid, to, dest)) return;
    if (CopyKeyTree(HKEY_CURRENT_USER, HKEY_CURRENT_USER, source.c_str(), dest.c_str())) return;
    DeleteValue(HKEY_CURRENT_USER, map.c_str(), object_key);
    DeleteKeyTree(HKEY_CURRENT_USER, source.c_str());
}

// How long a call waits for another thread or process that is making or moving an identifier of
// the same component: as long as the registry waits for another's write.
constexpr DWORD kMapLockWaitMs = 30000;

// Held, machine-wide, by a call that makes or moves an identifier, from its reading of the maps to
// its last write: two that read the maps at once would each make an identifier for one new object
// key, and the object would end up with two (its results stored under the one the map lost).
class MapLock {
public:
    explicit MapLock(REFCLSID rclsid) {
        char clsid[kGuidKeyNameSize];
        if (ClsidToKeyName(rclsid, clsid, sizeof clsid)) return;
        std::string name = std::string("Global\\InfogleanObjectIdMap") + clsid;
        m_mutex = CreateMutexA(nullptr, FALSE, name.c_str());
        if (!m_mutex) return;
        // An owner that died left nothing half-made: each of its writes was whole.
        DWORD waited = WaitForSingleObject(m_mutex, kMapLockWaitMs);
        m_held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        m_timedOut = waited == WAIT_TIMEOUT;
    }
    ~MapLock() {
        if (m_held) ReleaseMutex(m_mutex);
        if (m_mutex) CloseHandle(m_mutex);
    }
    MapLock(const MapLock&) = delete;
    MapLock& operator=(const MapLock&) = delete;

    // Another caller kept the lock past the wait: going on without it could give the object a
    // second identifier. (A mutex that cannot be made at all, in a prefix that cannot hold one,
    // leaves the maps unwritable too: the call then goes on, and its writes give their refusal.)
    bool TimedOut() const { return m_timedOut; }

private:
    HANDLE m_mutex = nullptr;
    bool m_held = false;
    bool m_timedOut = false;
};

}  // namespace

tagVNINTRFCRESULT WINAPI VNGenerateObjectID(REFCLSID rclsid, LPCSTR lpszObjectKey, GUID* pObjectID, BOOL bForceNew) {
    if (!lpszObjectKey || !pObjectID) return VNINTRFC_INVALID_PARAMETER;
    KeyPath map;
    if (tagVNINTRFCRESULT r = ComposeObjectIdMapKey(rclsid, map)) return r;

    GUID machine = GUID_NULL, user = GUID_NULL;
    // The common case, an identifier the machine-wide map holds and the per-user map does not
    // contradict, writes nothing and needs no lock.
    if (!bForceNew && ReadMapEntry(HKEY_LOCAL_MACHINE, map, lpszObjectKey, machine) &&
        (!ReadMapEntry(HKEY_CURRENT_USER, map, lpszObjectKey, user) || user == machine)) {
        *pObjectID = machine;
        return VNINTRFC_SUCCESS;
    }
    // Everything else is read again under the lock: another caller may have made or moved the
    // identifier meanwhile.
    MapLock lock(rclsid);
    if (lock.TimedOut()) return VNINTRFC_REGISTRY_FAILURE;
    machine = user = GUID_NULL;
    const bool has_machine = ReadMapEntry(HKEY_LOCAL_MACHINE, map, lpszObjectKey, machine);
    const bool has_user = ReadMapEntry(HKEY_CURRENT_USER, map, lpszObjectKey, user);
    if (has_machine) {
        *pObjectID = machine;
        if (has_user && machine != user) MoveUserSettings(rclsid, map, lpszObjectKey, user, machine);
    } else if (has_user) {
        // Kept per user only while the machine-wide map cannot be written.
        *pObjectID = user;
        if (WriteMapEntry(HKEY_LOCAL_MACHINE, map, lpszObjectKey, user) == ERROR_SUCCESS)
            DeleteValue(HKEY_CURRENT_USER, map.c_str(), lpszObjectKey);
    }
    if ((has_machine || has_user) && !bForceNew) return VNINTRFC_SUCCESS;

    if (FAILED(CoCreateGuid(pObjectID))) return VNINTRFC_REGISTRY_FAILURE;
    if (WriteMapEntry(HKEY_LOCAL_MACHINE, map, lpszObjectKey, *pObjectID) == ERROR_SUCCESS) return VNINTRFC_SUCCESS;
    return WriteResult(WriteMapEntry(HKEY_CURRENT_USER, map, lpszObjectKey, *pObjectID));
}

tagVNINTRFCRESULT WINAPI VNGetObjectKey(REFCLSID rclsid, REFGUID rObjectID, LPSTR lpszBuffer, DWORD dwBufferSize,
                                        DWORD* pdwRequiredSize) {
    if (!pdwRequiredSize) return VNINTRFC_INVALID_PARAMETER;
    KeyPath map;
    if (tagVNINTRFCRESULT r = ComposeObjectIdMapKey(rclsid, map)) return r;
    const BYTE* id = reinterpret_cast<const BYTE*>(&rObjectID);
    // The machine-wide map decides when it knows the identifier, or when it cannot be read for
    // want of room or rights; otherwise the per-user map is asked.
    LONG rc = FindValueNameByData(HKEY_LOCAL_MACHINE, map.c_str(), lpszBuffer, dwBufferSize, pdwRequiredSize, id,
                                  sizeof(GUID));
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA && rc != ERROR_ACCESS_DENIED)
        rc = FindValueNameByData(HKEY_CURRENT_USER, map.c_str(), lpszBuffer, dwBufferSize, pdwRequiredSize, id,
                                 sizeof(GUID));
    return StringReadResult(rc);
}
