// Small helpers shared by the registry tests.
#pragma once

#include <windows.h>

#include <string>

namespace regtest {

// An open key that closes itself.
class Key {
public:
    Key() = default;
    ~Key() { reset(); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY* out() {
        reset();
        return &h_;
    }
    HKEY get() const { return h_; }
    operator HKEY() const { return h_; }
    void reset() {
        if (h_) RegCloseKey(h_);
        h_ = nullptr;
    }

private:
    HKEY h_ = nullptr;
};

inline LSTATUS create(HKEY root, const char* path, Key& key, DWORD* disposition = nullptr,
                      REGSAM access = KEY_ALL_ACCESS) {
    return RegCreateKeyExA(root, path, 0, nullptr, 0, access, nullptr, key.out(), disposition);
}

inline LSTATUS open(HKEY root, const char* path, Key& key, REGSAM access = KEY_READ) {
    return RegOpenKeyExA(root, path, 0, access, key.out());
}

inline LSTATUS set_string(HKEY key, const char* name, const std::string& data) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
}

// The value's bytes as stored, or an empty optional-like "" with the error in *error.
inline std::string get_bytes(HKEY key, const char* name, LSTATUS* error = nullptr, DWORD* type = nullptr) {
    DWORD size = 0;
    LSTATUS st = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    std::string out(size, '\0');
    if (st == ERROR_SUCCESS && size > 0)
        st = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(out.data()), &size);
    if (error) *error = st;
    if (st != ERROR_SUCCESS) return {};
    out.resize(size);
    return out;
}

// A string value's text, without the terminator it may have been stored with.
inline std::string get_string(HKEY key, const char* name) {
    std::string bytes = get_bytes(key, name);
    if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes;
}

}  // namespace regtest
