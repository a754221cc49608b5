/*
 * Replaces the stored results of files inside one registry transaction that spans several calls.
 * The first Replace starts it, later ones join it, and Commit makes their settings changes take
 * effect together; destroying the writer before that discards them. After a Commit the writer can
 * be used again, with a new transaction.
 */
#include "stored_results_writer.h"

#include <ktmw32.h>

#include "InfogleanObjectKey.h"
#include "registry_errors.h"

namespace cli {

StoredResultsWriter::~StoredResultsWriter() {
    // Closing a transaction's last handle before its commit rolls it back.
    if (m_transaction != INVALID_HANDLE_VALUE) CloseHandle(m_transaction);
}

// A false result leaves the transaction open with whatever was already deleted or written in it,
// so a caller that wants all or nothing must not go on to Commit.
bool StoredResultsWriter::Replace(REFCLSID acquirer, const std::string& path, const StoredResults& results,
                                  std::string& error) {
    if (m_transaction == INVALID_HANDLE_VALUE) {
        m_transaction = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
        if (m_transaction == INVALID_HANDLE_VALUE) {
            error = "no registry transaction could be started";
            return false;
        }
    }
    // This call is not given the transaction, unlike the settings key below.
    GUID object{};
    if (tagVNINTRFCRESULT made = VNGenerateObjectID(acquirer, InfogleanObjectKey(path).c_str(), &object, FALSE);
        made != VNINTRFC_SUCCESS) {
        // The component library tells only that its write failed; the per-user hive, where the
        // identifier goes when the machine's cannot take it, tells why.
        LONG why = made == VNINTRFC_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
        // Without a clear reason, a small value is written and deleted again only to obtain an
        // error code that can be described.
        if (why == ERROR_SUCCESS) {
            HKEY probe = nullptr;
            why = RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_WRITE, nullptr, &probe, nullptr);
            if (why == ERROR_SUCCESS) {
                const DWORD one = 1;
                why = RegSetValueExA(probe, "Write probe", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
                if (why == ERROR_SUCCESS) RegDeleteValueA(probe, "Write probe");
            }
            if (probe) RegCloseKey(probe);
        }
        error = "no object identifier could be made for it: " +
                (why != ERROR_SUCCESS ? DescribeRegistryError(why) : std::string("the registry could not be written"));
        return false;
    }
    char settings[1024];
    DWORD size = 0;
    const tagVNCLIENTID client{};  // the default client
    if (VNQueryRegistrySubKeyNameForObjectSettings(acquirer, object, client, FALSE, settings, sizeof settings,
                                                   &size) != VNINTRFC_SUCCESS) {
        error = "its settings key could not be named";
        return false;
    }
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyTransactedA(HKEY_CURRENT_USER, settings, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr, m_transaction, nullptr);
    // With no subkey named, this empties the key but keeps it, so old values absent from the new
    // results do not survive.
    if (status == ERROR_SUCCESS) status = RegDeleteTreeA(key, nullptr);
    for (const StoredValue& v : results.values) {
        // Tested before each write: if the key could not be opened or emptied, nothing is written.
        if (status != ERROR_SUCCESS) break;
        std::vector<BYTE> bytes = v.data;
        // Puts back the NULs removed on reading, so "abc" with one terminator is stored as 4 bytes
        // again.
        bytes.insert(bytes.end(), v.terminators, 0);
        status = RegSetValueExA(key, v.name.c_str(), 0, v.registryType, bytes.data(), DWORD(bytes.size()));
    }
    if (key) RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        error = "its results could not be written: " + DescribeRegistryError(status);
        return false;
    }
    return true;
}

bool StoredResultsWriter::Commit(std::string& error) {
    // Without a Replace there is nothing to commit, which counts as success.
    if (m_transaction == INVALID_HANDLE_VALUE) return true;
    bool committed = CommitTransaction(m_transaction);
    if (!committed)
        error = "the registry refused the changes: " + DescribeRegistryError(static_cast<LONG>(GetLastError()));
    CloseHandle(m_transaction);
    // Marks the handle as closed, so the destructor does not close it again and the next Replace
    // starts afresh.
    m_transaction = INVALID_HANDLE_VALUE;
    return committed;
}

}  // namespace cli
