// setup: what regsvr32 does, for the DLL and every bundled acquirer, into the prefix; --remove
// undoes it in the reverse order, keeping the acquirers' stored results unless told to delete them.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "acquirer_catalog.h"
#include "bundled_modules.h"
#include "com_client.h"
#include "commands.h"
#include "kept_results.h"

namespace cli {

namespace {

typedef HRESULT(STDAPICALLTYPE* RegistrationEntry)(void);

enum class Registration { Done, NotAServer, Failed };

std::string DescribeRegistrationFailure(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    const char* words = "its registration failed";
    if (hr == E_ACCESSDENIED || hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) words = "the registry refused writing (permission denied)";
    else if (hr == SELFREG_E_CLASS) words = "its classes could not be written to the registry";
    else if (hr == E_OUTOFMEMORY) words = "out of memory";
    else if (hr == HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND))
        words = "its registration script is missing from the module";
    return std::string(words) + " (code " + code + ")";
}

Registration CallRegistration(const std::string& module, bool remove, std::string& problem) {
    const char* entryName = remove ? "DllUnregisterServer" : "DllRegisterServer";
    HMODULE h = LoadLibraryA(module.c_str());
    if (!h) {
        problem = "cannot load " + module + ": " + DescribeCreationFailure(HRESULT_FROM_WIN32(GetLastError()), module);
        return Registration::Failed;
    }
    Registration result = Registration::Done;
    if (auto entry = reinterpret_cast<RegistrationEntry>(GetProcAddress(h, entryName)); !entry) {
        result = Registration::NotAServer;
    } else if (HRESULT hr = entry(); FAILED(hr)) {
        problem = std::string(remove ? "cannot unregister " : "cannot register ") + module + ": " +
                  DescribeRegistrationFailure(hr);
        result = Registration::Failed;
    }
    FreeLibrary(h);
    return result;
}

}  // namespace

std::string PrefixFolder() {
    if (const char* p = std::getenv("INFOGLEAN_PREFIX"); p && *p) return p;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/infoglean";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/infoglean";
}

int RunSetup(const SetupOptions& options) {
    const bool remove = options.remove;
    ComApartment com;
    if (FAILED(com.Result())) {
        PrintError("COM could not be initialised");
        return kExitFailed;
    }
    BundledModules modules = FindBundledModules();
    if (modules.manager.empty()) {
        std::string where;
        for (const std::string& dir : modules.searched) where += (where.empty() ? "" : ", ") + dir;
        PrintError("libInfogleanMgr.so was not found (looked in " + where + ")");
        return kExitFailed;
    }
    // Registration can report success on a registry that took none of it: ask first.
    if (std::string problem; !RegistryWritable(problem)) {
        PrintError(problem);
        return kExitFailed;
    }
    // The acquirers register through the DLL's component library: it goes in first, out last.
    std::vector<std::string> order;
    if (!remove) order.push_back(modules.manager);
    order.insert(order.end(), modules.acquirers.begin(), modules.acquirers.end());
    if (remove) order.push_back(modules.manager);

    std::vector<ResultsOwner> owners;
    if (remove) {
        owners = AcquirersOfModules(modules.acquirers);
        std::string problem;
        if (!options.deleteResults && !ParkResults(owners, problem)) {
            PrintError(problem + "; nothing was unregistered");
            return kExitFailed;
        }
    }

    int failures = 0;
    for (const std::string& module : order) {
        std::string problem;
        switch (CallRegistration(module, remove, problem)) {
        case Registration::Done: std::printf("%s %s\n", remove ? "unregistered" : "registered", module.c_str()); break;
        case Registration::NotAServer: std::printf("skipped %s: not a COM server\n", module.c_str()); break;
        case Registration::Failed:
            PrintError(problem);
            ++failures;
            break;
        }
    }

    std::string names;
    for (const ResultsOwner& o : owners) names += (names.empty() ? "" : ", ") + o.name;
    if (remove && options.deleteResults) {
        std::string problem;
        if (!DeleteResults(owners, problem)) {
            PrintError(problem);
            ++failures;
        } else if (!owners.empty()) {
            std::printf("deleted the stored results of %s\n", names.c_str());
        }
    }
    // After a remove, and after a setup in case a remove was cut short.
    std::string problem;
    if (int restored = RestoreParkedResults(problem); restored < 0) {
        PrintError(problem);
        ++failures;
    } else if (remove && !options.deleteResults && !owners.empty()) {
        std::printf("kept the stored results of %s: `infoglean setup` finds them again; "
                    "`infoglean setup --remove --delete-results` deletes them\n",
                    names.c_str());
    } else if (!remove && restored > 0) {
        std::printf("put back the stored results of %d acquirer%s set aside by an unfinished `setup --remove`\n",
                    restored, restored == 1 ? "" : "s");
    }

    if (failures) {
        PrintError(std::string(remove ? "setup --remove" : "setup") + " failed for " + std::to_string(failures) + " of " +
                   std::to_string(order.size()) + " modules in " + PrefixFolder());
        return kExitFailed;
    }
    if (!remove) {
        if (modules.acquirers.empty()) std::printf("no bundled acquirer found in %s\n", modules.searched.back().c_str());
        IInfogleanManager* manager = nullptr;
        std::vector<InstalledAcquirer> installed;
        if (SUCCEEDED(CreateManager(&manager))) {
            ReadInstalledAcquirers(manager, false, installed);
            manager->Release();
        }
        std::printf("installed acquirers: %s\n", installed.empty() ? "none" : AcquirerNames(installed).c_str());
    }
    std::printf("prefix: %s\n", PrefixFolder().c_str());
    return kExitOk;
}

}  // namespace cli
