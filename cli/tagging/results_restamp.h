// After a tag write whose audio was proven unchanged, the file's stored results still describe it:
// they are moved to its new size and modification time, so that it stays fresh and `scan` does
// not decode it again.
#pragma once

#include <string>
#include <vector>

#include "acquirer_catalog.h"
#include "file_stamp.h"

namespace cli::tagging {

// In one transaction, every acquirer's results for the file that carry the stamp `from` get the
// stamp `to`; others' (stale ones, or ones already moved) are left. False when the store refused.
bool RestampResults(const std::vector<InstalledAcquirer>& acquirers, const std::string& path, const FileStamp& from,
                    const FileStamp& to);

}  // namespace cli::tagging
