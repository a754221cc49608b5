// An open registry key that is closed on every way out of the scope.
#pragma once

#include <windows.h>

namespace vnlib {

class ScopedKey {
public:
    ScopedKey() = default;
    ~ScopedKey() {
        if (m_key) RegCloseKey(m_key);
    }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;

    // For the Reg* call that opens or creates the key.
    HKEY* receive() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Creates or opens (root, path) for writing, non-volatile, creating missing keys on the way.
inline LONG CreateKeyForWriting(HKEY root, LPCSTR path, ScopedKey& key) {
    return RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key.receive(),
                           nullptr);
}

}  // namespace vnlib
