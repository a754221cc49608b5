// The scanner's part of every acquirer's results: the file's size and modification time as they
// were before its stream was decoded ("FileSize", "FileModified") and the time the run was found
// good ("ScannedAt"), added to the acquirer's object settings after the run, once the file is
// found unchanged. Acquirers store only what they found; whether results are fresh is decided
// here, for the bundled acquirers and any other alike.
//
// Every write of this part returns the registry's own error, so that a scan can say why results
// could not be stored (access denied, disk full) rather than only that they were not.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "file_stamp.h"
#include "registry_errors.h"

namespace cli {

// Before a run: removes, in one transaction, each acquirer's results for the file that are not
// fresh for `before` (fresh ones stay, for a forced rescan that does not get through). What an
// acquirer finds is then what it stores, never beside values of another content.
// ERROR_SUCCESS, or why the results cannot be written now.
LONG PrepareForRun(const std::vector<CLSID>& acquirers, const std::string& path, const FileStamp& before);

// After a run that reached its end. Empty when every acquirer's results are stored and stamped;
// otherwise why not ("changed while it was scanned", "the results cannot be stored: disk full",
// "no results stored by X: …"), and the file is a failure.
std::string SettleRun(const std::vector<CLSID>& acquirers, const std::vector<std::string>& names,
                      const std::string& path, const FileStamp& before);

}  // namespace cli
