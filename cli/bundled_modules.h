// The modules that ship with the command: the DLL and the bundled acquirers, found relative to the
// running executable, in the build tree (cli/infoglean beside server/ and acquirers/) or in an
// installed tree (bin/infoglean, lib/libInfogleanMgr.so,
// lib/infoglean/acquirers/).
#pragma once

#include <string>
#include <vector>

namespace cli {

struct BundledModules {
    std::string manager;                // the DLL, libInfogleanMgr.so; "" when not found
    std::vector<std::string> acquirers; // the modules of the acquirers' folders, sorted
    std::vector<std::string> searched;  // the folders looked in, to say where when nothing is found
};

BundledModules FindBundledModules();

}  // namespace cli
