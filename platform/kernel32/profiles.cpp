// GetPrivateProfileStringA and WritePrivateProfileStringA on INI files. Every call reads the file
// afresh (there is no cache to flush); writes go through update_file_atomically.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kernel32/atomic_file.h"
#include "kernel32/prefix.h"
#include "kernel32/profile_text.h"
#include "kernel32/win32_errors.h"

namespace {

bool is_bare_name(std::string_view name) {
    return name.find_first_of("/\\") == std::string_view::npos && !(name.size() >= 2 && name[1] == ':');
}

// A bare file name means a file in the Windows directory.
std::string profile_path(const char* name) {
    return platform::native_path(is_bare_name(name) ? "C:\\Windows\\" + std::string(name) : std::string(name));
}

DWORD deliver_string(const std::string& s, LPSTR out, DWORD size, DWORD found_error) {
    if (size == 0) {
        SetLastError(found_error);
        return 0;
    }
    if (s.size() > size - 1) {
        std::memcpy(out, s.data(), size - 1);
        out[size - 1] = '\0';
        SetLastError(ERROR_MORE_DATA);
        return size - 1;
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    SetLastError(found_error);
    return static_cast<DWORD>(s.size());
}

// Names each followed by a zero, and one more zero after the last. A list that does not fit is cut
// and ends in two zeros; the count is then size - 2.
DWORD deliver_list(const std::vector<std::string>& names, LPSTR out, DWORD size, DWORD found_error) {
    std::string list;
    for (const std::string& n : names) {
        list += n;
        list += '\0';
    }
    if (size == 0) {
        SetLastError(list.empty() ? found_error : ERROR_MORE_DATA);
        return 0;
    }
    if (list.size() + 1 > size) {
        DWORD kept = size >= 2 ? size - 2 : 0;
        std::memcpy(out, list.data(), kept);
        std::memset(out + kept, 0, size - kept);
        SetLastError(ERROR_MORE_DATA);
        return kept;
    }
    std::memcpy(out, list.data(), list.size());
    out[list.size()] = '\0';
    if (list.empty() && size >= 2) out[1] = '\0';
    SetLastError(found_error);
    return static_cast<DWORD>(list.size());
}

std::string default_value(LPCSTR lpDefault) {
    std::string d = lpDefault ? lpDefault : "";
    d.erase(d.find_last_not_of(" \t") + 1);
    return d;
}

}  // namespace

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                      DWORD nSize, LPCSTR lpFileName) {
    if (!lpFileName || (!lpReturnedString && nSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int read_error = 0;
    std::optional<std::string> text = platform::read_whole_file(profile_path(lpFileName), &read_error);
    // A file that cannot be read answers like a missing one, with the reason as the error.
    DWORD missing = !text && read_error != ENOENT && read_error != ENOTDIR && read_error != EISDIR
                        ? platform::win32_error_from_errno(read_error)
                        : static_cast<DWORD>(ERROR_FILE_NOT_FOUND);
    platform::ProfileText profile(text ? *text : std::string());

    if (!lpAppName) return deliver_list(profile.section_names(), lpReturnedString, nSize, text ? ERROR_SUCCESS : missing);
    if (!lpKeyName) {
        std::optional<std::vector<std::string>> keys = profile.key_names(lpAppName);
        return deliver_list(keys ? *keys : std::vector<std::string>(), lpReturnedString, nSize,
                            keys ? ERROR_SUCCESS : missing);
    }
    std::optional<std::string> value = profile.value(lpAppName, lpKeyName);
    return deliver_string(value ? *value : default_value(lpDefault), lpReturnedString, nSize,
                          value ? ERROR_SUCCESS : missing);
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
    // With only a file name this flushes Windows' profile cache, and answers FALSE; there is no cache.
    if (!lpFileName || !lpAppName) {
        SetLastError(lpFileName && !lpKeyName && !lpString ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = profile_path(lpFileName);
    bool deleting = !lpKeyName || !lpString;
    if (!deleting) {
        platform::make_drive_root(lpFileName);
        if (is_bare_name(lpFileName)) platform::make_dirs(platform::native_path("C:\\Windows"));
    }

    int error = platform::update_file_atomically(path, [&](const std::optional<std::string>& old) -> std::optional<std::string> {
        if (!old && deleting) return std::nullopt;  // nothing to delete, and no file to make
        platform::ProfileText profile(old ? *old : std::string());
        bool changed = !lpKeyName   ? profile.delete_section(lpAppName)
                       : !lpString ? profile.delete_key(lpAppName, lpKeyName)
                                   : profile.set_value(lpAppName, lpKeyName, lpString);
        if (!changed && old) return std::nullopt;
        return profile.text();
    });
    if (error) {
        SetLastError(platform::win32_error_from_errno(error));
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
