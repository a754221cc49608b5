// Applying a parsed registration script to the registry.
#include <shlwapi.h>

#include "atl/registrar_script.h"

namespace platform::registrar {
namespace {

// Writes a parsed script to the registry or takes it out again, recursing through the keys below
// each root. Registering goes from parent to child, as each subkey is created under its parent's
// open handle, and stops at the first failure with the earlier writes left in place. Unregistering
// goes from child to parent, carries on past failures and reports the first one.
constexpr REGSAM kAccess = KEY_ALL_ACCESS;

HRESULT from_win32(LONG code) { return HRESULT_FROM_WIN32(static_cast<DWORD>(code)); }

// Closes its key on every way out of a scope, early error returns included. It cannot be copied,
// since two owners would close the same handle twice.
class KeyHandle {
public:
    KeyHandle() = default;
    ~KeyHandle() {
        if (h_) RegCloseKey(h_);
    }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    HKEY* out() { return &h_; }
    HKEY get() const { return h_; }

private:
    HKEY h_ = nullptr;
};

// The key with everything below it; ERROR_FILE_NOT_FOUND when there is no such key.
LONG delete_tree(HKEY parent, const char* name) { return SHDeleteKeyA(parent, name); }

LONG set_value(HKEY key, const Value& v) {
    // A null name addresses the key's default value; the parser leaves the name of a default value
    // empty.
    return RegSetValueExA(key, v.name.empty() ? nullptr : v.name.c_str(), 0, v.type, v.data.data(),
                          static_cast<DWORD>(v.data.size()));
}

HRESULT register_key(HKEY parent, const Key& k) {
    // ForceRemove clears the old tree and goes on to build the key afresh. Delete stops after the
    // removal, so whatever the script lists below such a key is not written. A tree that is
    // already missing is no error for either.
    if (k.flag == KeyFlag::Delete || k.flag == KeyFlag::ForceRemove) {
        LONG r = delete_tree(parent, k.name.c_str());
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return from_win32(r);
        if (k.flag == KeyFlag::Delete) return S_OK;
    }
    KeyHandle key;
    LONG r = RegCreateKeyExA(parent, k.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess, nullptr, key.out(),
                             nullptr);
    if (r != ERROR_SUCCESS) return from_win32(r);
    if (k.has_default && (r = set_value(key.get(), k.default_value)) != ERROR_SUCCESS) return from_win32(r);
    for (const Value& v : k.values)
        if ((r = set_value(key.get(), v)) != ERROR_SUCCESS) return from_win32(r);
    for (const Key& sub : k.subkeys) {
        HRESULT hr = register_key(key.get(), sub);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT unregister_key(HKEY parent, const Key& k) {
    // Registering only removed this key, so there is nothing to take back.
    if (k.flag == KeyFlag::Delete) return S_OK;
    if (k.flag == KeyFlag::ForceRemove) {
        LONG r = delete_tree(parent, k.name.c_str());
        return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND ? S_OK : from_win32(r);
    }
    HRESULT first = S_OK;
    DWORD remaining = 0;
    {
        KeyHandle key;
        LONG r = RegOpenKeyExA(parent, k.name.c_str(), 0, kAccess, key.out());
        // A key that is already gone counts as unregistered.
        if (r == ERROR_FILE_NOT_FOUND) return S_OK;
        if (r != ERROR_SUCCESS) return from_win32(r);
        for (const Key& sub : k.subkeys) {
            HRESULT hr = unregister_key(key.get(), sub);
            if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        }
        for (const Value& v : k.values) {
            r = RegDeleteValueA(key.get(), v.name.c_str());
            if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND && SUCCEEDED(first)) first = from_win32(r);
        }
        // The key itself stays, but the subkeys and named values listed under it have been dealt
        // with by now.
        if (k.flag == KeyFlag::NoRemove) return first;
        // Counted after the script's own subkeys were handled, so one that could not be removed
        // also keeps this key. The count outlives the block, whose end closes the handle before
        // the key is deleted.
        r = RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &remaining, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
        if (r != ERROR_SUCCESS) return SUCCEEDED(first) ? from_win32(r) : first;
    }
    // Subkeys the script does not name belong to someone else; the key stays for them.
    if (remaining > 0) return first;
    LONG r = RegDeleteKeyA(parent, k.name.c_str());
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND && SUCCEEDED(first)) first = from_win32(r);
    return first;
}

}  // namespace

HRESULT register_script(const std::vector<Root>& roots) {
    for (const Root& root : roots)
        for (const Key& k : root.keys) {
            HRESULT hr = register_key(root.hive, k);
            if (FAILED(hr)) return hr;
        }
    return S_OK;
}

HRESULT unregister_script(const std::vector<Root>& roots) {
    HRESULT first = S_OK;
    for (const Root& root : roots)
        for (const Key& k : root.keys) {
            HRESULT hr = unregister_key(root.hive, k);
            if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        }
    return first;
}

}  // namespace platform::registrar
