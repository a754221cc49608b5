// Writes acquirers' results for media files as the acquirers themselves store them (object
// settings of the acquirer's component, object key derived from the file's path, default client,
// per user), all in one registry transaction: either every result given to it is stored, or none
// is. A transaction's cost grows with what it holds: keep one to a file's results.
#pragma once

#include <string>

#include "stored_results.h"

namespace cli {

class StoredResultsWriter {
public:
    StoredResultsWriter() = default;
    ~StoredResultsWriter();  // rolls back what was not committed
    StoredResultsWriter(const StoredResultsWriter&) = delete;
    StoredResultsWriter& operator=(const StoredResultsWriter&) = delete;

    // Replaces (at the commit) what the acquirer stored for the file with these values, in their
    // order and with their exact types and bytes. False, with the reason, on failure.
    bool Replace(REFCLSID acquirer, const std::string& path, const StoredResults& results, std::string& error);
    bool Commit(std::string& error);

private:
    HANDLE m_transaction = INVALID_HANDLE_VALUE;
};

}  // namespace cli
