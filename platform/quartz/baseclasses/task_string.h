// Strings handed to a caller who frees them with CoTaskMemFree (pin identifiers, file names).
#pragma once

#include <objbase.h>

#include <cstring>
#include <string_view>

namespace platform {

// A task-memory copy with its terminator, or null when out of memory.
inline LPWSTR task_string(std::basic_string_view<WCHAR> text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
    copy[text.size()] = 0;
    return copy;
}

}  // namespace platform
