#include "results_writer.h"

#include <InfogleanAcquirers.h>
#include <InfogleanObjectKey.h>
#include <VNComponentLib.h>
#include <ktmw32.h>

#include <ctime>

namespace {

// The empty client name: "Default Client".
const tagVNCLIENTID kDefaultClient = {};

}  // namespace

CResultsWriter::CResultsWriter(REFCLSID component, const std::string& mediaPath)
    : m_component(component), m_objectKey(InfogleanObjectKey(mediaPath)) {}

CResultsWriter::~CResultsWriter() { Close(); }

void CResultsWriter::Close() {
    if (m_key) RegCloseKey(m_key);
    m_key = nullptr;
    // Closing the last handle of a transaction that did not commit rolls it back.
    if (m_transaction != INVALID_HANDLE_VALUE) CloseHandle(m_transaction);
    m_transaction = INVALID_HANDLE_VALUE;
}

bool CResultsWriter::Begin() {
    GUID object{};
    if (VNGenerateObjectID(m_component, m_objectKey.c_str(), &object, FALSE) != VNINTRFC_SUCCESS) return false;
    char path[1024];
    DWORD size = sizeof path;
    if (VNQueryRegistrySubKeyNameForObjectSettings(m_component, object, kDefaultClient, FALSE, path, sizeof path,
                                                   &size) != VNINTRFC_SUCCESS)
        return false;
    m_transaction = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    if (m_transaction == INVALID_HANDLE_VALUE) return false;
    if (RegCreateKeyTransactedA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                &m_key, nullptr, m_transaction, nullptr) != ERROR_SUCCESS ||
        RegDeleteTreeA(m_key, nullptr) != ERROR_SUCCESS) {
        Close();
        return false;
    }
    return true;
}

void CResultsWriter::Write(const char* name, DWORD type, const void* data, size_t size) {
    if (!m_key) return;
    if (RegSetValueExA(m_key, name, 0, type, static_cast<const BYTE*>(data), DWORD(size)) != ERROR_SUCCESS)
        m_failed = true;
}

void CResultsWriter::WriteString(const char* name, const std::string& value) {
    Write(name, REG_SZ, value.c_str(), value.size() + 1);
}

void CResultsWriter::WriteNumber(const char* name, DWORD value) { Write(name, REG_DWORD, &value, sizeof value); }

void CResultsWriter::WriteBinary(const char* name, const void* data, size_t size) {
    Write(name, REG_BINARY, data, size);
}

bool CResultsWriter::Finish() {
    if (!m_key || m_failed) {
        Close();
        return false;
    }
    WriteString(RESULT_SCANNED_AT, IsoUtc(std::time(nullptr)));
    bool stored = !m_failed && CommitTransaction(m_transaction);
    Close();
    return stored;
}
