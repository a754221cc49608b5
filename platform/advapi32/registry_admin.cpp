/*
 * Protection is written into the hive as a change of its own, while the read-only switch and the
 * closing work by emptying a hive's slot. The next call then opens the file again, and the moved
 * generation makes other threads leave the old one.
 */
#include "advapi32/registry_admin.h"

#include "advapi32/handles.h"
#include "advapi32/store.h"
#include "advapi32/tree.h"

namespace platform {

using namespace registry;

LSTATUS protect_registry_key(HKEY root, const char* subkey, bool protect) {
    return change_key_below(root, subkey, [protect](Hive& hive, HiveId, const KeyRow& key) -> LSTATUS {
        if (!hive.writable()) return hive.write_error();
        set_key_protected(hive, key.id, protect);
        return ERROR_SUCCESS;
    });
}

LSTATUS set_registry_read_only(HKEY root, bool read_only) {
    if (!is_predefined_key(root)) return ERROR_INVALID_HANDLE;
    auto key = find_key_handle(root);
    if (!key) return ERROR_INVALID_HANDLE;
    HiveSlot& slot = hive_slot(key->hive);
    std::shared_ptr<HiveFile> gone;  // closed after the lock, once calls under way are done with it
    {
        std::lock_guard lock(slot.mutex);
        // Repeating the current setting keeps the open file. Otherwise the flag is set under the
        // same lock current_file() opens under, so the next open sees it.
        if (slot.read_only == read_only) return ERROR_SUCCESS;
        slot.read_only = read_only;
        gone = replace_file(slot, nullptr);
    }
    forget_thread_view(key->hive);
    return ERROR_SUCCESS;
}

void close_registry_hives() {
    for (HiveId id : {HiveId::system, HiveId::user}) {
        HiveSlot& slot = hive_slot(id);
        std::shared_ptr<HiveFile> gone;
        {
            std::lock_guard lock(slot.mutex);
            gone = replace_file(slot, nullptr);
        }
        forget_thread_view(id);
    }
}

}  // namespace platform
