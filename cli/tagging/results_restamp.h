// After a tag write whose audio was proven unchanged, the file's stored results still describe it:
// they are moved to its new size and modification time, so that it stays fresh and `scan` does
// not decode it again.
#pragma once

#include <string>
#include <vector>

#include "acquirer_catalog.h"
#include "file_stamp.h"
#include "gain_tags.h"

namespace cli::tagging {

// In one transaction, every acquirer's results for the file that carry the stamp `from` get the
// stamp `to`; others' (stale ones, or ones already moved) are left. The Tags acquirer's results
// describe the very tags that were written: they are moved only when gainTagsNow (our tags as the
// file now carries them) lets their list of gain tags be brought up to date, and otherwise left to
// the next scan. False when the store refused.
bool RestampResults(const std::vector<InstalledAcquirer>& acquirers, const std::string& path, const FileStamp& from,
                    const FileStamp& to, const std::vector<TagValue>* gainTagsNow);

}  // namespace cli::tagging
