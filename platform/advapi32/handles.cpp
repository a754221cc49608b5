#include "advapi32/handles.h"

#include <pthread.h>

#include <mutex>
#include <unordered_map>

namespace platform::registry {
namespace {

std::mutex g_mutex;
std::unordered_map<uintptr_t, std::shared_ptr<OpenKey>> g_handles;
// Handle values are never reused, so a stale handle cannot reach a key opened later. They stay far
// below the predefined keys' values and keep the low bits clear, as Windows handles do.
uintptr_t g_next = 0x1000;

void lock_table() { g_mutex.lock(); }
void unlock_table() { g_mutex.unlock(); }
[[maybe_unused]] const int g_fork_handlers = pthread_atfork(lock_table, unlock_table, unlock_table);

std::shared_ptr<OpenKey> predefined(HKEY key) {
    static const auto machine = std::make_shared<OpenKey>(HiveId::system, kRootKeyId, "", KEY_ALL_ACCESS);
    static const auto classes =
        std::make_shared<OpenKey>(HiveId::system, kClassesKeyId, kClassesPath, KEY_ALL_ACCESS);
    static const auto user = std::make_shared<OpenKey>(HiveId::user, kRootKeyId, "", KEY_ALL_ACCESS);
    if (key == HKEY_LOCAL_MACHINE) return machine;
    if (key == HKEY_CLASSES_ROOT) return classes;
    if (key == HKEY_CURRENT_USER) return user;
    return nullptr;
}

}  // namespace

bool is_predefined_key(HKEY key) { return (reinterpret_cast<uintptr_t>(key) & 0xFFFFFFFF80000000ULL) == 0xFFFFFFFF80000000ULL; }

std::shared_ptr<OpenKey> find_key_handle(HKEY key) {
    if (is_predefined_key(key)) return predefined(key);
    std::lock_guard lock(g_mutex);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(key));
    return it == g_handles.end() ? nullptr : it->second;
}

HKEY add_key_handle(std::shared_ptr<OpenKey> key) {
    std::lock_guard lock(g_mutex);
    uintptr_t value = g_next;
    g_next += 4;
    g_handles.emplace(value, std::move(key));
    return reinterpret_cast<HKEY>(value);
}

bool remove_key_handle(HKEY key) {
    std::shared_ptr<OpenKey> gone;  // released after the lock
    std::lock_guard lock(g_mutex);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(key));
    if (it == g_handles.end()) return false;
    gone = std::move(it->second);
    g_handles.erase(it);
    return true;
}

}  // namespace platform::registry
