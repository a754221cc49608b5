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

// A string value as stored, "" when absent or not a string.
std::string QueryText(HKEY key, const char* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return "";
    std::string text(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
        return "";
    text.resize(size);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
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
    // Every key is opened and read before the first change: a read through a transaction that
    // holds changes must replay them, one at a time with every other thread's, and a tag run
    // re-stamps many files at once.
    struct Move {
        HKEY key;
        std::string gainTags;  // the Tags acquirer's list brought up to date ("" for the others)
        bool tags;
    };
    std::vector<Move> moves;
    bool ok = true;
    for (const InstalledAcquirer& a : acquirers) {
        // Only the values that change are read: the results hold histograms and waveforms.
        const std::string settings = StoredResultsKey(a.info.clsid, path);
        if (settings.empty()) continue;
        HKEY key = nullptr;
        const LSTATUS opened = RegOpenKeyTransactedA(HKEY_CURRENT_USER, settings.c_str(), 0,
                                                     KEY_QUERY_VALUE | KEY_SET_VALUE, &key, transaction, nullptr);
        if (opened == ERROR_FILE_NOT_FOUND) continue;  // nothing stored for the file by this one after all
        if (opened != ERROR_SUCCESS) {
            ok = false;  // a registry this user cannot write: the results stay as they were, and stale
            break;
        }
        const bool tags = IsEqualGUID(a.info.clsid, CLSID_TagsAcquirer);
        if (QueryText(key, RESULT_FILE_SIZE) != from.size || QueryText(key, RESULT_FILE_MODIFIED) != from.modified ||
            (tags && !gainTagsNow)) {
            RegCloseKey(key);
            continue;
        }
        moves.push_back({key, tags ? UpdatedGainTags(QueryText(key, RESULT_TAG_GAIN_TAGS), *gainTagsNow) : "", tags});
    }
    for (const Move& m : moves) {
        ok = ok && SetText(m.key, RESULT_FILE_SIZE, to.size) && SetText(m.key, RESULT_FILE_MODIFIED, to.modified);
        if (ok && m.tags) {
            const LSTATUS removed = m.gainTags.empty() ? RegDeleteValueA(m.key, RESULT_TAG_GAIN_TAGS) : ERROR_SUCCESS;
            ok = m.gainTags.empty() ? (removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND)
                                    : SetText(m.key, RESULT_TAG_GAIN_TAGS, m.gainTags);
        }
        RegCloseKey(m.key);
    }
    ok = ok && CommitTransaction(transaction);
    CloseHandle(transaction);  // without a commit, this rolls back
    return ok;
}

}  // namespace cli::tagging
