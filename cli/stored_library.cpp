#include "stored_library.h"

#include <algorithm>
#include <set>

#include "InfogleanObjectKey.h"
#include "VNComponentLib.h"

namespace cli {

namespace {

// The files of one map: values of exactly one identifier's 16 bytes, as the component library
// writes them, named by the file's object key (anything else in the map names no object). A
// name that is no derived key is a raw path, as results were stored before keys were derived.
void AddFiles(HKEY root, const std::string& map, std::set<std::string>& files) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, map.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    DWORD count = 0, longestName = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName, nullptr,
                         nullptr, nullptr) == ERROR_SUCCESS) {
        std::vector<char> name(longestName + 1);
        for (DWORD i = 0; i < count; ++i) {
            DWORD nameLength = static_cast<DWORD>(name.size()), type = 0, bytes = 0;
            if (RegEnumValueA(key, i, name.data(), &nameLength, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
                break;
            if (type != REG_BINARY || bytes != sizeof(GUID)) continue;
            std::string key(name.data(), nameLength), path;
            files.insert(InfogleanPathOfKey(key, path) ? path : key);
        }
    }
    RegCloseKey(key);
}

}  // namespace

std::vector<std::string> ListStoredFiles(const std::vector<CLSID>& acquirers) {
    std::set<std::string> files;
    for (const CLSID& acquirer : acquirers) {
        char component[1024];
        DWORD size = 0;
        if (VNQueryRegistrySubKeyNameForComponent(acquirer, component, sizeof component, &size) != VNINTRFC_SUCCESS)
            continue;
        const std::string map = std::string(component) + "\\Object ID Map";
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) AddFiles(root, map, files);
    }
    return {files.begin(), files.end()};
}

}  // namespace cli
