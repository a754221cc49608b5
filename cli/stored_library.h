// Every media file the prefix holds results for, found in the acquirers' object ID maps (both the
// machine-wide and the per-user one) without touching the files themselves: what a command lists
// when it is given no paths, or when it works from the stored library alone.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace cli {

// The files of any of the acquirers' maps, sorted by path, each once. Maps that cannot be read
// (an acquirer that never stored anything) add nothing.
std::vector<std::string> ListStoredFiles(const std::vector<CLSID>& acquirers);

}  // namespace cli
