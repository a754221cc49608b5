#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry_primitives.h"
#include "registry/scoped_key.h"

namespace vnlib {

LONG DeleteKeyTree(HKEY parent, LPCSTR path) {
    if (!path || !*path) return ERROR_BADKEY;
    ScopedKey key;
    if (LONG rc = RegOpenKeyExA(parent, path, 0, KEY_ALL_ACCESS, key.receive())) return rc;
    for (;;) {
        // Always index 0: each pass deletes the subkey it found.
        char name[1024];
        DWORD length = sizeof name;
        LONG rc = RegEnumKeyExA(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) return RegDeleteKeyA(parent, path);
        if (rc != ERROR_SUCCESS) return rc;
        if (LONG nested = DeleteKeyTree(key.get(), name)) return nested;
    }
}

namespace {

LONG CopyOpenKeys(HKEY source, HKEY dest) {
    DWORD longest_subkey = 0, longest_value_name = 0, largest_data = 0;
    if (LONG rc = RegQueryInfoKeyA(source, nullptr, nullptr, nullptr, nullptr, &longest_subkey, nullptr, nullptr,
                                   &longest_value_name, &largest_data, nullptr, nullptr))
        return rc;

    std::vector<char> subkey(longest_subkey + 1);
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(subkey.size());
        if (RegEnumKeyExA(source, index, subkey.data(), &length, nullptr, nullptr, nullptr, nullptr)) break;
        if (LONG rc = CopyKeyTree(source, dest, subkey.data(), subkey.data())) return rc;
    }

    std::vector<char> value_name(longest_value_name + 1);
    // Never empty, so an empty value still gets a real buffer rather than a size query.
    std::vector<BYTE> data(largest_data + 1);
    for (DWORD index = 0;; ++index) {
        DWORD name_length = static_cast<DWORD>(value_name.size());
        DWORD count = static_cast<DWORD>(data.size());
        if (RegEnumValueA(source, index, value_name.data(), &name_length, nullptr, nullptr, data.data(), &count))
            return ERROR_SUCCESS;
        DWORD type = REG_NONE;
        if (LONG rc = RegQueryValueExA(source, value_name.data(), nullptr, &type, data.data(), &count)) return rc;
        if (LONG rc = RegSetValueExA(dest, value_name.data(), 0, type, data.data(), count)) return rc;
    }
}

}  // namespace

LONG CopyKeyTree(HKEY source_parent, HKEY dest_parent, LPCSTR source_path, LPCSTR dest_path) {
    ScopedKey dest;
    if (LONG rc = CreateKeyForWriting(dest_parent, dest_path, dest)) return rc;
    ScopedKey source;
    if (LONG rc = RegOpenKeyExA(source_parent, source_path, 0, KEY_READ, source.receive())) return rc;
    try {
        return CopyOpenKeys(source.get(), dest.get());
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

namespace {

// A key as the hive root it lies in and the names below it; HKEY_CLASSES_ROOT is seen as the
// machine key it stands for.
struct NamedKey {
    HKEY root;
    std::vector<std::string_view> names;
};

NamedKey NameKey(HKEY root, LPCSTR path) {
    NamedKey key{root, {}};
    if (root == HKEY_CLASSES_ROOT) key = {HKEY_LOCAL_MACHINE, {"SOFTWARE", "Classes"}};
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        size_t cut = rest.find('\\');
        std::string_view name = rest.substr(0, cut);
        if (!name.empty()) key.names.push_back(name);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    return key;
}

// Key names compare ignoring the case of ASCII letters; other characters compare as they are.
bool SameKeyName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace

bool IsAtOrBelow(HKEY root, LPCSTR path, HKEY ancestor_root, LPCSTR ancestor_path) {
    NamedKey key = NameKey(root, path);
    NamedKey ancestor = NameKey(ancestor_root, ancestor_path);
    if (key.root != ancestor.root || key.names.size() < ancestor.names.size()) return false;
    for (size_t i = 0; i < ancestor.names.size(); ++i)
        if (!SameKeyName(key.names[i], ancestor.names[i])) return false;
    return true;
}

}  // namespace vnlib
