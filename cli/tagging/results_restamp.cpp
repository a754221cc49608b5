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

// The stored "KEY=value" lines with ours replaced by what the file now carries.
std::string UpdatedGainTags(const std::string& stored, const std::vector<TagValue>& now) {
    std::string lines;
    size_t at = 0;
    while (at < stored.size()) {
        size_t end = stored.find('\n', at);
        if (end == std::string::npos) end = stored.size();
        const std::string line = stored.substr(at, end - at);
        const std::string key = line.substr(0, line.find('='));
        bool ours = false;
        for (const std::string& k : OurKeys()) ours = ours || k == key;
        if (!ours && !line.empty()) lines += (lines.empty() ? "" : "\n") + line;
        at = end + 1;
    }
    for (const TagValue& t : now) lines += (lines.empty() ? "" : "\n") + t.key + "=" + t.value;
    return lines;
}

}  // namespace

bool RestampResults(const std::vector<InstalledAcquirer>& acquirers, const std::string& path, const FileStamp& from,
                    const FileStamp& to, const std::vector<TagValue>* gainTagsNow) {
    if (from.size == to.size && from.modified == to.modified) return true;
    HANDLE transaction = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    if (transaction == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (const InstalledAcquirer& a : acquirers) {
        const StoredResults stored = ReadStoredResults(a.info.clsid, path);
        if (stored.Text(RESULT_FILE_SIZE) != from.size || stored.Text(RESULT_FILE_MODIFIED) != from.modified) continue;
        const bool tags = IsEqualGUID(a.info.clsid, CLSID_TagsAcquirer);
        if (tags && !gainTagsNow) continue;
        HKEY key = nullptr;
        if (RegOpenKeyTransactedA(HKEY_CURRENT_USER, StoredResultsKey(a.info.clsid, path).c_str(), 0, KEY_SET_VALUE,
                                  &key, transaction, nullptr) != ERROR_SUCCESS) {
            ok = false;
            break;
        }
        ok = SetText(key, RESULT_FILE_SIZE, to.size) && SetText(key, RESULT_FILE_MODIFIED, to.modified);
        if (ok && tags) {
            const std::string lines = UpdatedGainTags(stored.Text(RESULT_TAG_GAIN_TAGS), *gainTagsNow);
            const LSTATUS removed = lines.empty() ? RegDeleteValueA(key, RESULT_TAG_GAIN_TAGS) : ERROR_SUCCESS;
            ok = lines.empty() ? (removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND)
                               : SetText(key, RESULT_TAG_GAIN_TAGS, lines);
        }
        RegCloseKey(key);
        if (!ok) break;
    }
    ok = ok && CommitTransaction(transaction);
    CloseHandle(transaction);  // without a commit, this rolls back
    return ok;
}

}  // namespace cli::tagging
