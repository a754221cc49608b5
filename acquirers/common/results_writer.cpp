#include "results_writer.h"

#include <InfogleanAcquirers.h>
#include <VNComponentLib.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace {

// The empty client name: "Default Client".
const tagVNCLIENTID kDefaultClient = {};

std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

CResultsWriter::CResultsWriter(REFCLSID component, std::string objectKey)
    : m_component(component), m_objectKey(std::move(objectKey)) {}

bool CResultsWriter::Begin() {
    if (VNGenerateObjectID(m_component, m_objectKey.c_str(), &m_object, FALSE) != VNINTRFC_SUCCESS) return false;
    char path[1024];
    DWORD size = sizeof path;
    if (VNQueryRegistrySubKeyNameForObjectSettings(m_component, m_object, kDefaultClient, FALSE, path, sizeof path,
                                                   &size) != VNINTRFC_SUCCESS)
        return false;
    // The marker first: from here on the object's results read as incomplete.
    VNDeleteRegistryValueName(HKEY_CURRENT_USER, path, RESULT_SCANNED_AT);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        if (VNDeleteRegistryKey(HKEY_CURRENT_USER, path) != VNINTRFC_SUCCESS) return false;
    }
    m_begun = true;
    return true;
}

void CResultsWriter::WriteString(const char* name, const std::string& value) {
    if (!m_begun) return;
    if (VNSaveObjectPropertyValue(m_component, m_object, kDefaultClient, TRUE, name, VNVALUETYPE_STRING,
                                  reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1)) !=
        VNINTRFC_SUCCESS)
        m_failed = true;
}

void CResultsWriter::WriteNumber(const char* name, DWORD value) {
    if (!m_begun) return;
    if (VNSaveObjectPropertyValue(m_component, m_object, kDefaultClient, TRUE, name, VNVALUETYPE_DWORD,
                                  reinterpret_cast<const BYTE*>(&value), sizeof value) != VNINTRFC_SUCCESS)
        m_failed = true;
}

void CResultsWriter::WriteBinary(const char* name, const void* data, size_t size) {
    if (!m_begun) return;
    if (VNSaveObjectPropertyValue(m_component, m_object, kDefaultClient, TRUE, name, VNVALUETYPE_BINARY,
                                  static_cast<const BYTE*>(data), DWORD(size)) != VNINTRFC_SUCCESS)
        m_failed = true;
}

void CResultsWriter::WriteFileFacts() {
    struct stat st {};
    if (stat(m_objectKey.c_str(), &st) != 0) {
        m_failed = true;
        return;
    }
    WriteString(RESULT_FILE_SIZE, std::to_string(static_cast<long long>(st.st_size)));
    WriteString(RESULT_FILE_MODIFIED, IsoUtcNanoseconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
}

bool CResultsWriter::Finish() {
    if (!m_begun || m_failed) return false;
    WriteString(RESULT_SCANNED_AT, IsoUtc(std::time(nullptr)));
    return !m_failed;
}

std::string FormatAmplitudeDb(double ratio) {
    return FormatDb(ratio > 0 ? 20.0 * std::log10(ratio) : -INFINITY);
}

std::string FormatDb(double db) {
    if (std::isnan(db) || (std::isinf(db) && db < 0)) return "-inf";
    std::string text = Printf("%.2f", db);
    return text == "-0.00" ? "0.00" : text;
}

std::string FormatSeconds(double seconds) { return Printf("%.3f", seconds); }

std::string JoinPerChannel(const std::vector<std::string>& values) {
    std::string joined;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) joined += ',';
        joined += values[i];
    }
    return joined;
}

std::string IsoUtc(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string IsoUtcNanoseconds(int64_t seconds, long nanoseconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    char text[48];
    std::snprintf(text, sizeof text, "%s.%09ldZ", date, nanoseconds);
    return text;
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void AppendF32(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    AppendU32(out, bits);
}

void AppendF64(std::vector<uint8_t>& out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    AppendU32(out, uint32_t(bits));
    AppendU32(out, uint32_t(bits >> 32));
}
