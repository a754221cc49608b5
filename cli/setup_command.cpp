// setup: what regsvr32 does, for the DLL and every bundled acquirer, into the prefix; --remove
// undoes it in the reverse order.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "acquirer_catalog.h"
#include "bundled_modules.h"
#include "com_client.h"
#include "commands.h"

namespace cli {

namespace {

typedef HRESULT(STDAPICALLTYPE* RegistrationEntry)(void);

enum class Registration { Done, NotAServer, Failed };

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
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        problem = std::string(entryName) + " of " + module + " failed (" + code + ")";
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

int RunSetup(bool remove) {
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
    // The acquirers register through the DLL's component library: it goes in first, out last.
    std::vector<std::string> order;
    if (!remove) order.push_back(modules.manager);
    order.insert(order.end(), modules.acquirers.begin(), modules.acquirers.end());
    if (remove) order.push_back(modules.manager);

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
    return failures ? kExitFailed : kExitOk;
}

}  // namespace cli
