#include "results_writer.h"

#include <InfogleanAcquirers.h>
#include <VNComponentLib.h>

#include <sys/stat.h>

#include <ctime>
#include <utility>

namespace {

// The empty client name: "Default Client".
const tagVNCLIENTID kDefaultClient = {};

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
