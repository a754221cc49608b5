#include "stored_results.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "InfogleanAcquirers.h"
#include "InfogleanObjectKey.h"

namespace cli {

namespace {

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using ScopedKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

ScopedKey OpenForReading(HKEY root, const std::string& subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
    return ScopedKey(key);
}

// The object identifier is looked up in the object ID maps as VNGenerateObjectID reads them (the
// machine-wide one first), but never made: a file without one has no results.
bool FindObjectId(REFCLSID acquirer, const std::string& objectKey, GUID& id) {
    char component[1024];
    DWORD size = 0;
    if (VNQueryRegistrySubKeyNameForComponent(acquirer, component, sizeof component, &size) != VNINTRFC_SUCCESS)
        return false;
    std::string map = std::string(component) + "\\Object ID Map";
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        ScopedKey key = OpenForReading(root, map);
        if (!key) continue;
        DWORD type = 0, bytes = sizeof id;
        if (RegQueryValueExA(key.get(), objectKey.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&id), &bytes) ==
                ERROR_SUCCESS &&
            type == REG_BINARY && bytes == sizeof id)
            return true;
    }
    return false;
}

constexpr size_t kLongestValueName = 16383;

tagVNVALUETYPE ValueType(DWORD registryType) {
    switch (registryType) {
    case REG_BINARY: return VNVALUETYPE_BINARY;
    case REG_DWORD: return VNVALUETYPE_DWORD;
    case REG_SZ: return VNVALUETYPE_STRING;
    default: return VNVALUETYPE_UNKNOWN;
    }
}

}  // namespace

std::string StoredValue::Text() const {
    switch (type) {
    case VNVALUETYPE_STRING: return std::string(data.begin(), data.end());
    case VNVALUETYPE_DWORD: return std::to_string(Number());
    default: return "<" + std::to_string(data.size()) + " bytes>";
    }
}

DWORD StoredValue::Number() const {
    DWORD n = 0;
    if (type == VNVALUETYPE_DWORD && data.size() == sizeof n) std::memcpy(&n, data.data(), sizeof n);
    return n;
}

const StoredValue* StoredResults::Find(const char* name) const {
    for (const StoredValue& v : values)
        if (strcasecmp(v.name.c_str(), name) == 0) return &v;
    return nullptr;
}

std::string StoredResults::Text(const char* name) const {
    const StoredValue* v = Find(name);
    return v ? v->Text() : std::string();
}

bool StoredResults::Complete() const { return Find(RESULT_SCANNED_AT) != nullptr; }

bool StoredResults::FreshFor(const FileStamp& stamp) const {
    return Complete() && Text(RESULT_FILE_SIZE) == stamp.size && Text(RESULT_FILE_MODIFIED) == stamp.modified;
}

bool FindObjectOfFile(REFCLSID acquirer, const std::string& path, GUID& id) {
    return FindObjectId(acquirer, InfogleanObjectKey(path), id);
}

bool ObjectSettingsKey(REFCLSID acquirer, REFGUID id, std::string& key) {
    tagVNCLIENTID client{};  // the default client
    char settings[1024];
    DWORD size = 0;
    if (VNQueryRegistrySubKeyNameForObjectSettings(acquirer, id, client, FALSE, settings, sizeof settings, &size) !=
        VNINTRFC_SUCCESS)
        return false;
    key = settings;
    return true;
}

namespace {

// One pass over the settings key: far cheaper than one retrieval per value name, which matters
// when `show` reads a whole library.
StoredResults ReadObjectSettings(REFCLSID acquirer, REFGUID id) {
    StoredResults results;
    std::string settings;
    if (!ObjectSettingsKey(acquirer, id, settings)) return results;
    ScopedKey key = OpenForReading(HKEY_CURRENT_USER, settings);
    if (!key) return results;
    // Buffers that grow when a value does not fit, rather than the key's largest sizes asked first:
    // that question costs more than all the values of a key together.
    std::vector<char> name(256);
    std::vector<BYTE> data(4096);
    for (DWORD i = 0;;) {
        DWORD nameLength = static_cast<DWORD>(name.size()), dataSize = static_cast<DWORD>(data.size()), type = 0;
        const LSTATUS st = RegEnumValueA(key.get(), i, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize);
        if (st == ERROR_MORE_DATA) {
            // The data's size is told; a name's is not, and is at most 16383 characters.
            if (dataSize > data.size()) data.resize(dataSize);
            else if (name.size() < kLongestValueName + 1) name.resize(kLongestValueName + 1);
            else break;
            continue;
        }
        if (st != ERROR_SUCCESS) break;
        ++i;
        StoredValue v;
        v.name.assign(name.data(), nameLength);
        v.type = ValueType(type);
        v.registryType = type;
        v.data.assign(data.begin(), data.begin() + dataSize);
        if (v.type == VNVALUETYPE_STRING)
            for (; !v.data.empty() && v.data.back() == 0 && v.terminators < 255; ++v.terminators) v.data.pop_back();
        results.values.push_back(std::move(v));
    }
    return results;
}

}  // namespace

namespace {

// Where the file's results are: under its object key, or else under its raw path as results were
// stored before keys were derived, which are taken only while fresh for this file.
bool FindResults(REFCLSID acquirer, const std::string& path, GUID& id, StoredResults& results) {
    if (FindObjectOfFile(acquirer, path, id)) {
        results = ReadObjectSettings(acquirer, id);
        return true;
    }
    if (InfogleanObjectKey(path) == path || !FindObjectId(acquirer, path, id)) return false;
    results = ReadObjectSettings(acquirer, id);
    FileStamp stamp;
    if (ReadFileStamp(path, stamp) == 0 && results.FreshFor(stamp)) return true;
    results = {};
    return false;
}

}  // namespace

StoredResults ReadStoredResults(REFCLSID acquirer, const std::string& path) {
    GUID id;
    StoredResults results;
    FindResults(acquirer, path, id, results);
    return results;
}

std::string StoredResultsKey(REFCLSID acquirer, const std::string& path) {
    GUID id;
    StoredResults results;
    std::string key;
    if (!FindResults(acquirer, path, id, results) || !ObjectSettingsKey(acquirer, id, key)) return "";
    return key;
}

}  // namespace cli
