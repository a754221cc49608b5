// Writes one run's results as object settings of the acquirer's component: object key = the
// media file's path as the manager gave it, client "Default Client", per user.
//
// The completeness marker "ScannedAt" goes first and comes back last: Begin removes it (and then
// the rest of an earlier run's values), the values follow, and Finish writes it, so that a run
// that breaks off half-way never leaves a set of values that looks complete.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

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

// Numbers as the results show them.
// Decibels of an amplitude ratio (20 log10), "%.2f", "-inf" for 0.
std::string FormatAmplitudeDb(double ratio);
// A value already in decibels, "%.2f", "-inf" for minus infinity (or anything not finite below 0).
std::string FormatDb(double db);
// "%.3f", for seconds.
std::string FormatSeconds(double seconds);
// Values joined with commas, in channel order.
std::string JoinPerChannel(const std::vector<std::string>& values);

// Times in ISO 8601 UTC: whole seconds ("2026-12-23T21:30:00Z"), or with nanoseconds
// ("2026-12-23T21:30:00.123456789Z").
std::string IsoUtc(int64_t seconds);
std::string IsoUtcNanoseconds(int64_t seconds, long nanoseconds);

// Little-endian packing for the binary results.
void AppendU32(std::vector<uint8_t>& out, uint32_t value);
void AppendF32(std::vector<uint8_t>& out, float value);
void AppendF64(std::vector<uint8_t>& out, double value);
