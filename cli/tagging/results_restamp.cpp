#include "results_restamp.h"

#include <ktmw32.h>

#include "InfogleanAcquirers.h"
#include "stored_results.h"

namespace cli::tagging {

namespace {

bool SetText(HKEY key, const char* name, const std::string& value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace

bool RestampResults(const std::vector<InstalledAcquirer>& acquirers, const std::string& path, const FileStamp& from,
                    const FileStamp& to) {
    if (from.size == to.size && from.modified == to.modified) return true;
    HANDLE transaction = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    if (transaction == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (const InstalledAcquirer& a : acquirers) {
        const StoredResults stored = ReadStoredResults(a.info.clsid, path);
        if (stored.Text(RESULT_FILE_SIZE) != from.size || stored.Text(RESULT_FILE_MODIFIED) != from.modified) continue;
        HKEY key = nullptr;
        if (RegOpenKeyTransactedA(HKEY_CURRENT_USER, StoredResultsKey(a.info.clsid, path).c_str(), 0, KEY_SET_VALUE,
                                  &key, transaction, nullptr) != ERROR_SUCCESS) {
            ok = false;
            break;
        }
        ok = SetText(key, RESULT_FILE_SIZE, to.size) && SetText(key, RESULT_FILE_MODIFIED, to.modified);
        RegCloseKey(key);
        if (!ok) break;
    }
    ok = ok && CommitTransaction(transaction);
    CloseHandle(transaction);  // without a commit, this rolls back
    return ok;
}

}  // namespace cli::tagging
