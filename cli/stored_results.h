// What an acquirer stored about a media file: the object settings of its component for the file
// (object key derived from the file's full path, InfogleanObjectKey.h; client "Default Client";
// per user), read back without creating an object identifier for a file that was never scanned.
//
// Results stored before keys were derived from paths are under the raw path, which the registry
// matches without regard to case: another file's, for all it knows. They are read only while their
// size and modification time are this file's; the next scan stores the file under its own key.
#pragma once

#include <string>
#include <vector>

#include "VNComponentLib.h"
#include "file_stamp.h"

namespace cli {

struct StoredValue {
    std::string name;
    tagVNVALUETYPE type = VNVALUETYPE_UNKNOWN;
    std::vector<BYTE> data;  // a string without its terminator; a number's 4 bytes
    DWORD registryType = REG_NONE;  // as stored, for a copy that must be exact
    BYTE terminators = 0;            // the NULs a string's data ended with (1 as the acquirers write it)
    std::string Text() const;  // a string as stored, a number in decimal, "<N bytes>" for binary
    DWORD Number() const;      // 0 for anything but a number
};

struct StoredResults {
    std::vector<StoredValue> values;  // in the order they were stored

    const StoredValue* Find(const char* name) const;
    std::string Text(const char* name) const;  // "" when missing
    // A run reached its end: "ScannedAt" is written last.
    bool Complete() const;
    // Complete, and the file's size and modification time are those it was scanned with.
    bool FreshFor(const FileStamp& stamp) const;
};

StoredResults ReadStoredResults(REFCLSID acquirer, const std::string& path);

// The per-user key holding an acquirer's results for the file (under HKEY_CURRENT_USER), the one
// ReadStoredResults reads, or "" when it stored none.
std::string StoredResultsKey(REFCLSID acquirer, const std::string& path);
// The acquirer's object of the file under its derived key, without making one; false when none.
bool FindObjectOfFile(REFCLSID acquirer, const std::string& path, GUID& id);
// The registry path, below HKEY_CURRENT_USER, of an object's settings for the default client.
bool ObjectSettingsKey(REFCLSID acquirer, REFGUID id, std::string& key);

}  // namespace cli
