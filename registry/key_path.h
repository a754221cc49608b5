// Key paths of the component database, composed in fixed 1024-byte buffers. A path that would not
// fit is refused as a whole: a cut path would name some other key.
#pragma once

#include <cstddef>

namespace vnlib {

inline constexpr size_t kKeyPathCapacity = 1024;

// The database root below HKEY_LOCAL_MACHINE (and, for per-user data, HKEY_CURRENT_USER).
inline constexpr char kDatabaseRoot[] = "SOFTWARE\\Vantrel Tech\\Component Installed\\";
// The root and the maker key above it as key names, for removing them once they are empty.
inline constexpr char kDatabaseRootKey[] = "SOFTWARE\\Vantrel Tech\\Component Installed";
inline constexpr char kMakerKey[] = "SOFTWARE\\Vantrel Tech";

class KeyPath {
public:
    KeyPath() = default;
    explicit KeyPath(const char* text) { append(text); }

    // Appends text; once anything did not fit (or text is null), fits() stays false.
    KeyPath& append(const char* text);
    // Appends another path, and its refusal with it.
    KeyPath& append(const KeyPath& other) {
        if (!other.m_fits) m_fits = false;
        return append(other.m_path);
    }

    bool fits() const { return m_fits; }
    const char* c_str() const { return m_path; }
    size_t length() const { return m_length; }

private:
    char m_path[kKeyPathCapacity] = {};
    size_t m_length = 0;
    bool m_fits = true;
};

}  // namespace vnlib
