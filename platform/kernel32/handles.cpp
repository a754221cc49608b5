// Handle values are multiples of 4, as on Windows, and are never given out twice in a process, so a
// stale handle fails with ERROR_INVALID_HANDLE instead of reaching an unrelated object.
#include "kernel32/handles.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t last = 0;
};

// Never destroyed: handles may still be closed by static destructors of other modules at exit.
HandleTable& table() {
    static auto* t = new HandleTable;
    return *t;
}

}  // namespace

HANDLE insert_handle(std::shared_ptr<KernelObject> object) {
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    t.last += 4;
    t.objects.emplace(t.last, std::move(object));
    return reinterpret_cast<HANDLE>(t.last);
}

std::shared_ptr<KernelObject> find_handle(HANDLE handle) {
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

}  // namespace platform

BOOL WINAPI CloseHandle(HANDLE hObject) {
    std::shared_ptr<platform::KernelObject> released;  // destroyed after the table's lock is let go
    {
        platform::HandleTable& t = platform::table();
        std::lock_guard lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(hObject));
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        released = std::move(it->second);
        t.objects.erase(it);
    }
    return TRUE;
}
