// Writes one run's results as object settings of the acquirer's component: object key derived
// from the media file's path as the manager gave it (InfogleanObjectKey.h), client "Default
// Client", per user.
//
// The run's results are one registry transaction: Begin removes what an earlier run stored, the
// values follow, and Finish writes the completeness marker "ScannedAt" last and commits. Readers
// see the earlier set until the commit and the whole new one after it, never a part; a run that
// fails or breaks off half-way (a crash, Ctrl-C) leaves the earlier set as it was. One commit per
// run rather than one per value: scans on many threads do not queue behind each other's values.
//
// The file's size and modification time are not the acquirer's to write: only the scanner knows
// them as they were before the stream was decoded, and it adds them once the run is over.
#pragma once

#include <windows.h>

#include <string>

#include "result_format.h"

class CResultsWriter {
public:
    CResultsWriter(REFCLSID component, const std::string& mediaPath);
    // Rolls back what was not committed.
    ~CResultsWriter();
    CResultsWriter(const CResultsWriter&) = delete;
    CResultsWriter& operator=(const CResultsWriter&) = delete;

    // Finds or makes the object's identifier and opens its settings in a new transaction, with
    // what an earlier run stored removed. False when that cannot be had; nothing is written then.
    bool Begin();
    void WriteString(const char* name, const std::string& value);
    void WriteNumber(const char* name, DWORD value);
    void WriteBinary(const char* name, const void* data, size_t size);
    // Writes "ScannedAt" and commits when every write succeeded; true when the results are stored.
    bool Finish();

private:
    void Write(const char* name, DWORD type, const void* data, size_t size);
    void Close();

    CLSID m_component;
    std::string m_objectKey;
    HANDLE m_transaction = INVALID_HANDLE_VALUE;
    HKEY m_key = nullptr;
    bool m_failed = false;
};
