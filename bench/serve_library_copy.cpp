// Makes a large stored library for the serve benchmark without scanning it: the results the
// acquirers stored for the files already scanned in the prefix are copied, through the component
// library's paths and the transacted registry, to COUNT made-up paths
// under the keys a scan would store them by (ten tracks an album, "…/Artist NNNN/Album NN/TT Title.flac"). The paths name no files, so the
// server sees every copy as stale; what it reads and sorts is what 100,000 scanned files give it.
//   INFOGLEAN_PREFIX=DIR serve_library_copy COUNT ROOT
#include <ktmw32.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "InfogleanAcquirers.h"
#include "InfogleanObjectKey.h"
#include "VNComponentLib.h"
#include "stored_library.h"
#include "stored_results.h"

namespace {

const CLSID kAcquirers[] = {CLSID_ChecksumAcquirer, CLSID_LevelsAcquirer, CLSID_LoudnessAcquirer,
                            CLSID_FingerprintAcquirer, CLSID_TagsAcquirer};

DWORD RegistryType(tagVNVALUETYPE type) {
    switch (type) {
    case VNVALUETYPE_DWORD: return REG_DWORD;
    case VNVALUETYPE_STRING: return REG_SZ;
    default: return REG_BINARY;
    }
}

// The object's identifier goes into the machine-wide object ID map as VNGenerateObjectID puts it
// there (value: the object key, data: the 16-byte identifier), but in a transaction beside that of
// its settings (one per hive): one commit per identifier would make 100,000 files take hours.
bool Copy(REFCLSID acquirer, const cli::StoredResults& results, const std::string& file, HANDLE machine,
          HANDLE user) {
    GUID object{};
    if (FAILED(CoCreateGuid(&object))) return false;
    char component[1024];
    DWORD size = 0;
    if (VNQueryRegistrySubKeyNameForComponent(acquirer, component, sizeof component, &size) != VNINTRFC_SUCCESS)
        return false;
    HKEY map = nullptr;
    if (RegCreateKeyTransactedA(HKEY_LOCAL_MACHINE, (std::string(component) + "\\Object ID Map").c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &map, nullptr, machine,
                                nullptr) != ERROR_SUCCESS)
        return false;
    const std::string key = InfogleanObjectKey(file);
    const bool mapped = RegSetValueExA(map, key.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(&object),
                                       sizeof object) == ERROR_SUCCESS;
    RegCloseKey(map);
    if (!mapped) return false;
    char path[1024];
    size = sizeof path;
    const tagVNCLIENTID client{};
    if (VNQueryRegistrySubKeyNameForObjectSettings(acquirer, object, client, FALSE, path, sizeof path, &size) !=
        VNINTRFC_SUCCESS)
        return false;
    HKEY settings = nullptr;
    if (RegCreateKeyTransactedA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                &settings, nullptr, user, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const cli::StoredValue& v : results.values) {
        std::vector<BYTE> data = v.data;
        if (v.type == VNVALUETYPE_STRING) data.push_back(0);
        ok = ok && RegSetValueExA(settings, v.name.c_str(), 0, RegistryType(v.type), data.data(),
                                  static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    }
    RegCloseKey(settings);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: INFOGLEAN_PREFIX=DIR %s COUNT ROOT\n", argv[0]);
        return 2;
    }
    const long count = std::atol(argv[1]);
    const std::string root = argv[2];
    std::vector<CLSID> acquirers(std::begin(kAcquirers), std::end(kAcquirers));
    const std::vector<std::string> sources = cli::ListStoredFiles(acquirers);
    if (sources.empty()) {
        std::fprintf(stderr, "no stored results in the prefix to copy: scan a few files first\n");
        return 1;
    }
    struct Source {
        std::vector<std::pair<CLSID, cli::StoredResults>> results;
    };
    std::vector<Source> from;
    for (const std::string& s : sources) {
        Source source;
        for (const CLSID& a : acquirers) {
            cli::StoredResults r = cli::ReadStoredResults(a, s);
            if (r.Complete()) source.results.emplace_back(a, std::move(r));
        }
        from.push_back(std::move(source));
    }
    // One commit per fifty copies: the registry's commits, not its writes, are what cost.
    constexpr long kPerCommit = 50;
    HANDLE machine = INVALID_HANDLE_VALUE, user = INVALID_HANDLE_VALUE;
    for (long i = 0; i < count; ++i) {
        if (machine == INVALID_HANDLE_VALUE) {
            machine = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
            user = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
        }
        char name[256];
        std::snprintf(name, sizeof name, "%s/Artist %04ld/Album %02ld/%02ld Title %ld.flac", root.c_str(), i / 100,
                      (i / 10) % 10, i % 10 + 1, i);
        for (const auto& [acquirer, results] : from[static_cast<size_t>(i) % from.size()].results)
            if (!Copy(acquirer, results, name, machine, user)) {
                std::fprintf(stderr, "copying to %s failed\n", name);
                return 1;
            }
        if ((i + 1) % kPerCommit == 0 || i + 1 == count) {
            // The identifiers first: settings without a map entry would name no file.
            if (!CommitTransaction(machine) || !CommitTransaction(user)) {
                std::fprintf(stderr, "a commit failed after %ld copies\n", i + 1);
                return 1;
            }
            CloseHandle(machine);
            CloseHandle(user);
            machine = user = INVALID_HANDLE_VALUE;
        }
        if ((i + 1) % 10000 == 0) std::fprintf(stderr, "%ld of %ld copied\n", i + 1, count);
    }
    return 0;
}
