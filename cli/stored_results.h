// What an acquirer stored about a media file: the object settings of its component for the file
// (object key: the file's full path; client "Default Client"; per user), read back without
// creating an object identifier for a file that was never scanned.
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

// The per-user key holding an acquirer's results for the file (under HKEY_CURRENT_USER), or ""
// when it stored none.
std::string StoredResultsKey(REFCLSID acquirer, const std::string& path);

}  // namespace cli
