// Open key handles: what an HKEY stands for, and the table that tells a live handle from a closed
// or made-up one.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "advapi32/hive.h"
#include "advapi32/store.h"

namespace platform::registry {

struct SubkeyEntry {
    std::string name;
    int64_t written;
};

struct ValueEntry {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
};

// Enumeration reads from a copy taken when the hive last changed: walking n entries by index then
// costs n lookups in memory instead of n queries that each skip over the entries before them.
template <class Entry>
struct Listing {
    bool taken = false;
    HiveVersion version;
    std::vector<Entry> entries;
};

class RegistryTransaction;

struct OpenKey {
    OpenKey(HiveId hive, int64_t id, std::string path, REGSAM access,
            std::shared_ptr<RegistryTransaction> transaction = nullptr)
        : hive(hive), id(id), path(std::move(path)), access(access), transaction(std::move(transaction)) {}
    const HiveId hive;
    // A transacted handle's key may exist only inside its transaction: such a handle finds its key
    // by path, and its id is 0.
    const int64_t id;
    const std::string path;  // folded names from the hive's root, '\'-separated; "" for the root
    const REGSAM access;
    // Set for a handle from RegCreateKeyTransactedA or RegOpenKeyTransactedA: its changes are the
    // transaction's.
    const std::shared_ptr<RegistryTransaction> transaction;
    // Threads may enumerate through one handle at once: the listings are touched only with this held.
    std::mutex listing_mutex;
    Listing<SubkeyEntry> subkeys;
    Listing<ValueEntry> values;
};

// Rights that change something; a handle asking for any of them is a handle for writing.
inline constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | 0x00040000L /* WRITE_DAC */ |
                                       0x00080000L /* WRITE_OWNER */;

// The key behind a handle: an open handle or one of the predefined keys. Null for anything else.
std::shared_ptr<OpenKey> find_key_handle(HKEY key);
bool is_predefined_key(HKEY key);
HKEY add_key_handle(std::shared_ptr<OpenKey> key);
// False when the handle is not open.
bool remove_key_handle(HKEY key);

}  // namespace platform::registry
