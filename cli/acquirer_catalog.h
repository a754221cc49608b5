// The installed acquirers, as the manager lists them, and whether each can be created.
#pragma once

#include <string>
#include <vector>

#include "InfogleanMgr.h"

namespace cli {

struct InstalledAcquirer {
    ACQUIRERINFO info{};
    std::string name;     // friendly name
    std::string clsid;    // braced registry form
    std::string module;   // the module file its component record names
    std::string problem;  // why it cannot be created; empty when it can (or was not tried)
};

// The manager's listing (GetAvailableAcquirers), in its order. With diagnose, each acquirer is
// created once as the manager creates it, and one that fails says why in problem. An empty
// listing is no error; a failed one returns the manager's code.
HRESULT ReadInstalledAcquirers(IInfogleanManager* manager, bool diagnose, std::vector<InstalledAcquirer>& acquirers);

// The acquirer of that friendly name, ignoring case, or null.
const InstalledAcquirer* FindAcquirer(const std::vector<InstalledAcquirer>& acquirers, const std::string& name);

// The installed acquirers' names, "Checksum, Levels".
std::string AcquirerNames(const std::vector<InstalledAcquirer>& acquirers);

}  // namespace cli
