/*
 * Keeps the stored results of a scan tied to the content of the file they came from. PrepareForRun
 * goes before the acquirers run: it tests that the registry can be written and removes results
 * that do not match the file's stamp. SettleRun goes after the run with the same stamp: it drops
 * everything if the file has changed, and otherwise adds the stamp to the results of each acquirer
 * that found something. Registry changes go through a Transaction, so those of one step take
 * effect together or not at all.
 */
#include "result_stamps.h"

#include <ktmw32.h>
#include <strings.h>

#include <ctime>

#include "InfogleanAcquirers.h"
#include "VNComponentLib.h"
#include "stored_results.h"

namespace cli {

namespace {

// One registry transaction; what was not committed is rolled back when it goes.
class Transaction {
public:
    Transaction() : m_handle(CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr)) {}
    ~Transaction() {
        // The keys belong to the transaction: callers use what Open gives them while it lives and
        // do not close it.
        for (HKEY key : m_keys) RegCloseKey(key);
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // The key below HKEY_CURRENT_USER, made when missing, for changes inside the transaction.
    LONG Open(const std::string& subkey, HKEY& key) {
        // The constructor cannot return an error, so a transaction that could not be made is
        // reported here and by Commit, under this one code whatever the cause was.
        if (m_handle == INVALID_HANDLE_VALUE) return ERROR_NOT_ENOUGH_MEMORY;
        LONG rc = RegCreateKeyTransactedA(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_ALL_ACCESS, nullptr, &key, nullptr, m_handle, nullptr);
        if (rc == ERROR_SUCCESS) m_keys.push_back(key);
        return rc;
    }
    LONG Commit() {
        if (m_handle == INVALID_HANDLE_VALUE) return ERROR_NOT_ENOUGH_MEMORY;
        return CommitTransaction(m_handle) ? ERROR_SUCCESS : static_cast<LONG>(GetLastError());
    }

private:
    HANDLE m_handle;
    std::vector<HKEY> m_keys;
};

bool IsStampValue(const std::string& name) {
    // Registry value names ignore case, hence the comparison does too.
    for (const char* stamp : {RESULT_FILE_SIZE, RESULT_FILE_MODIFIED, RESULT_SCANNED_AT})
        if (strcasecmp(name.c_str(), stamp) == 0) return true;
    return false;
}

// Something the acquirer itself found, beside what the scanner adds.
bool HoldsFindings(const StoredResults& results) {
    for (const StoredValue& v : results.values)
        if (!IsStampValue(v.name)) return true;
    return false;
}

LONG SetString(HKEY key, const char* name, const std::string& value) {
    // The size of a REG_SZ includes its terminating NUL, which c_str() provides.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
}

std::string IsoUtcNow() {
    time_t now = std::time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Removes the settings of the acquirers' objects for the file that `remove` picks, in one
// transaction; nothing is written when none is picked.
template <class Pick>
LONG RemoveResults(const std::vector<CLSID>& acquirers, const std::string& path, Pick remove) {
    Transaction transaction;
    bool changed = false;
    for (const CLSID& acquirer : acquirers) {
        GUID id;
        std::string settings;
        if (!FindObjectOfFile(acquirer, path, id) || !ObjectSettingsKey(acquirer, id, settings)) continue;
        StoredResults stored = ReadStoredResults(acquirer, path);
        // Skipped before Open, which would create a missing key.
        if (stored.values.empty() || !remove(stored)) continue;
        HKEY key = nullptr;
        // Leaving early rolls back the deletions already made for earlier acquirers.
        if (LONG rc = transaction.Open(settings, key)) return rc;
        // With no subkey named, the call deletes the values and subkeys below `key`.
        if (LONG rc = RegDeleteTreeA(key, nullptr)) return rc;
        changed = true;
    }
    return changed ? transaction.Commit() : ERROR_SUCCESS;
}

// Whether the acquirer's results for the file could be written now: a change made and rolled
// back, which the registry refuses at once when its store cannot be written.
LONG ProbeWritable(REFCLSID acquirer) {
    char component[1024];
    DWORD size = 0;
    if (VNQueryRegistrySubKeyNameForComponent(acquirer, component, sizeof component, &size) != VNINTRFC_SUCCESS)
        return ERROR_SUCCESS;
    Transaction transaction;
    HKEY key = nullptr;
    if (LONG rc = transaction.Open(component, key)) return rc;
    // The transaction ends here without a commit, so the value written for the test does not stay.
    return SetString(key, RESULT_SCANNED_AT, IsoUtcNow());
}

std::string CannotStore(LONG code) { return "the results cannot be stored: " + DescribeRegistryError(code); }

}  // namespace

LONG PrepareForRun(const std::vector<CLSID>& acquirers, const std::string& path, const FileStamp& before) {
    // Every acquirer is tested before anything is removed, so a refusal leaves the old results in
    // place.
    for (const CLSID& acquirer : acquirers)
        if (LONG rc = ProbeWritable(acquirer)) return rc;
    // Outdated results must go before the run: SettleRun takes whatever findings it meets for
    // those of this run and would put the new stamp on old ones.
    return RemoveResults(acquirers, path, [&](const StoredResults& stored) { return !stored.FreshFor(before); });
}

std::string SettleRun(const std::vector<CLSID>& acquirers, const std::vector<std::string>& names,
                      const std::string& path, const FileStamp& before) {
    FileStamp after;
    if (ReadFileStamp(path, after) != 0 || after.size != before.size || after.modified != before.modified) {
        // What the run found belongs to no one content of the file: none of it stays.
        RemoveResults(acquirers, path, [](const StoredResults&) { return true; });
        return "changed while it was scanned";
    }
    Transaction transaction;
    std::string missing;
    bool stamped = false;
    for (size_t i = 0; i < acquirers.size(); ++i) {
        GUID id;
        std::string settings;
        // An acquirer without findings gets no stamp, since the stamp alone would look like a
        // stored result. names[i] belongs to acquirers[i], so both lists must have the same order
        // and length.
        if (!FindObjectOfFile(acquirers[i], path, id) || !ObjectSettingsKey(acquirers[i], id, settings) ||
            !HoldsFindings(ReadStoredResults(acquirers[i], path))) {
            missing += (missing.empty() ? "" : ", ") + names[i];
            continue;
        }
        HKEY key = nullptr;
        LONG rc = transaction.Open(settings, key);
        if (rc == ERROR_SUCCESS) rc = SetString(key, RESULT_FILE_SIZE, before.size);
        if (rc == ERROR_SUCCESS) rc = SetString(key, RESULT_FILE_MODIFIED, before.modified);
        if (rc == ERROR_SUCCESS) rc = SetString(key, RESULT_SCANNED_AT, IsoUtcNow());
        // The stamps set for earlier acquirers are rolled back with this return.
        if (rc != ERROR_SUCCESS) return CannotStore(rc);
        stamped = true;
    }
    // Committed before the missing ones are reported: acquirers that did store findings keep their
    // stamp although others failed.
    if (stamped)
        if (LONG rc = transaction.Commit()) return CannotStore(rc);
    if (missing.empty()) return "";
    std::string reason = "no results stored by " + missing;
    // The registry may have become unwritable since PrepareForRun tested it, so the test is
    // repeated and the first refusal is given as the cause.
    for (const CLSID& acquirer : acquirers)
        if (LONG rc = ProbeWritable(acquirer)) return reason + ": " + DescribeRegistryError(rc);
    return reason;
}

}  // namespace cli
