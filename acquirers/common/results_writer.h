// Writes one run's results as object settings of the acquirer's component: object key = the
// media file's path as the manager gave it, client "Default Client", per user.
//
// The completeness marker "ScannedAt" goes first and comes back last: Begin removes it (and then
// the rest of an earlier run's values), the values follow, and Finish writes it, so that a run
// that breaks off half-way never leaves a set of values that looks complete.
#pragma once

#include <windows.h>

#include <string>

#include "result_format.h"

class CResultsWriter {
public:
    CResultsWriter(REFCLSID component, std::string objectKey);

    // Finds or makes the object's identifier and removes what an earlier run stored. False when
    // the object cannot be had; nothing is written then.
    bool Begin();
    // The common values of a file: its size and modification time, read now.
    void WriteFileFacts();
    void WriteString(const char* name, const std::string& value);
    void WriteNumber(const char* name, DWORD value);
    void WriteBinary(const char* name, const void* data, size_t size);
    // Writes "ScannedAt" when every write succeeded; true then.
    bool Finish();

private:
    CLSID m_component;
    std::string m_objectKey;
    GUID m_object{};
    bool m_begun = false;
    bool m_failed = false;
};
