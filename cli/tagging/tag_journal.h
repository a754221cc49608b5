// The journal that makes a tag write survivable: written (and synced) beside the file before the
// file is touched, removed once the write is done and checked. A run that finds one knows exactly
// what was under way and puts things right before anything else.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "file_stamp.h"

namespace cli::tagging {

struct JournalRecord {
    enum Kind : uint32_t { Replace = 1, InPlace = 2 };
    Kind kind = Replace;
    FileStamp before;                // the file as it was
    FileStamp after;                 // the file as it is meant to be
    struct timespec beforeAccessed{};
    struct timespec beforeModified{};
    uint64_t offset = 0;             // InPlace: where the rewritten region starts
    std::vector<unsigned char> original;  // InPlace: the region's bytes as they were
};

// Beside the file, hidden, named after it: "dir/.NAME.infoglean-journal", "dir/.NAME.infoglean-new".
std::string JournalPathFor(const std::string& file);
std::string CopyPathFor(const std::string& file);

// Whether a stopped run may have left a journal or a copy beside a file, from one listing of each
// folder rather than two look-ups per file: a run over a library finds nothing beside nearly all.
class LeftoverListing {
public:
    // False when neither the file's journal nor its copy was in its folder when the folder was
    // first listed; true when either was, or the folder cannot be listed.
    bool MayHaveLeftovers(const std::string& file);

private:
    std::unordered_map<std::string, std::optional<std::unordered_set<std::string>>> m_folders;
};

// Written whole; with durable, synced, and its folder synced. "" or why not.
std::string WriteJournal(const std::string& file, const JournalRecord& record, bool durable);

enum class JournalState { None, Incomplete, Found };
// Incomplete: a run was stopped while writing the journal, before it touched the file.
JournalState ReadJournal(const std::string& file, JournalRecord& record);

// Removes the journal (or the copy) and syncs the folder; true when nothing is left.
bool RemoveSynced(const std::string& path);

// fsync of the folder holding the path; false (errno set) when it fails.
bool SyncFolderOf(const std::string& path);

}  // namespace cli::tagging
