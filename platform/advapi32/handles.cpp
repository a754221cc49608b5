#include "advapi32/handles.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace platform::registry {
namespace {

// The table is split by handle value, so that threads opening, using and closing keys at the same
// time mostly take different locks: consecutive handles land in different parts.
constexpr size_t kParts = 16;
struct Part {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<OpenKey>> handles;
};
Part g_parts[kParts];
// Handle values are never reused, so a stale handle cannot reach a key opened later. They stay far
// below the predefined keys' values and keep the low bits clear, as Windows handles do.
std::atomic<uintptr_t> g_next{0x1000};

Part& part_of(uintptr_t value) { return g_parts[(value >> 2) % kParts]; }

void lock_table() {
    for (Part& p : g_parts) p.mutex.lock();
}
void unlock_table() {
    for (size_t i = kParts; i-- > 0;) g_parts[i].mutex.unlock();
}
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
    Part& part = part_of(reinterpret_cast<uintptr_t>(key));
    std::lock_guard lock(part.mutex);
    auto it = part.handles.find(reinterpret_cast<uintptr_t>(key));
    return it == part.handles.end() ? nullptr : it->second;
}

HKEY add_key_handle(std::shared_ptr<OpenKey> key) {
    uintptr_t value = g_next.fetch_add(4, std::memory_order_relaxed);
    Part& part = part_of(value);
    std::lock_guard lock(part.mutex);
    part.handles.emplace(value, std::move(key));
    return reinterpret_cast<HKEY>(value);
}

bool remove_key_handle(HKEY key) {
    std::shared_ptr<OpenKey> gone;  // released after the lock
    Part& part = part_of(reinterpret_cast<uintptr_t>(key));
    std::lock_guard lock(part.mutex);
    auto it = part.handles.find(reinterpret_cast<uintptr_t>(key));
    if (it == part.handles.end()) return false;
    gone = std::move(it->second);
    part.handles.erase(it);
    return true;
}

}  // namespace platform::registry
