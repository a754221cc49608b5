// What the server answers from: every file with stored results, its headline values and its album,
// held in memory with an order per sortable column, so that a page of a library of 100,000 files
// is a walk over one presorted list rather than 100,000 registry reads. The index is rebuilt in the
// background when the registry changed (a scan running beside the server); requests keep the
// snapshot they started with.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "acquirer_catalog.h"
#include "album_grouping.h"

namespace cli::serve {

struct TrackRow {
    std::string id;      // 16 hex digits derived from the path: the only name a request gives a file by
    std::string path;    // the object key the results are stored under
    std::string folder;  // its album (folder grouping)
    std::string albumId;
    std::string lowerPath;  // for filtering without case
    // Stored strings as `show --json` gives them; empty when not stored.
    std::string duration, lufs, lra, truePeak, gain, trackPeak, md5, flacCheck;
    bool fingerprint = false;  // one is stored (the fingerprint itself is kilobytes: not kept here)
    bool stale = false;
    std::vector<std::string> damage;  // what is wrong with the file, as `show` says it; empty: nothing known
    std::string stamp;                // its size and modification time when read; empty: it was gone
};

struct AlbumRow {
    std::string id;
    std::string name;    // the folder, or "Album Artist – Album" (a path for an untagged track) by tag
    std::string folder;  // by folder
    std::string artist, title;  // by tag
    DWORD disc = 0;             // by tag, per disc
    std::vector<uint32_t> tracks;  // rows of the library, by path
    std::string lufs, gain, peak;  // album loudness, ReplayGain album gain, peak; empty when not measured
    double duration = 0;
    uint32_t staleTracks = 0, damagedTracks = 0;
};

// The columns a page can be sorted by.
enum class SortKey { File, Folder, Duration, Lufs, Lra, TruePeak, Gain, AlbumGain, Checksum, Fingerprint, Stale, Damaged, Count };
std::optional<SortKey> ParseSortKey(const std::string& name);

struct Library {
    std::vector<TrackRow> tracks;  // by path
    std::vector<AlbumRow> albums;  // by folder
    std::unordered_map<std::string, uint32_t> trackById, albumById;
    // Per column, the rows in rising order with the rows lacking the value after `present` of them.
    struct Order {
        std::vector<uint32_t> rows;
        size_t present = 0;
    };
    std::vector<Order> orders;  // by SortKey
    AlbumGrouping grouping;
    std::string builtAt;        // ISO 8601 UTC
    double buildSeconds = 0;

    const AlbumRow* AlbumOf(const TrackRow& t) const;
};

// Reads every stored file's results (on a thread per core) into a library, its albums grouped as
// `album` groups them.
std::shared_ptr<const Library> BuildLibrary(const std::vector<InstalledAcquirer>& acquirers,
                                            const AlbumGrouping& grouping);

// The file's size and modification time as one text; empty when it cannot be read.
std::string StampText(const std::string& path);

// True when a file of the library is no longer as it was when the library was read (edited, gone,
// or back), so that its stale mark would change.
bool FilesChanged(const Library& library);

// A signature of the registry's state that changes with every committed change to a hive: the
// hives' files (SQLite database and write-ahead log) as stat() sees them.
std::string RegistrySignature(const std::string& prefix);

class LibraryIndex {
public:
    // Builds the first library before it returns; afterwards checks every `interval` whether the
    // registry changed, and every `restatEvery` intervals whether a file did, and if so rebuilds in
    // the background.
    LibraryIndex(std::vector<InstalledAcquirer> acquirers, AlbumGrouping grouping, std::string prefix,
                 std::chrono::milliseconds interval, int restatEvery);
    ~LibraryIndex();
    LibraryIndex(const LibraryIndex&) = delete;
    LibraryIndex& operator=(const LibraryIndex&) = delete;

    std::shared_ptr<const Library> Current() const;
    const std::vector<InstalledAcquirer>& Acquirers() const { return m_acquirers; }

private:
    void Watch();

    const std::vector<InstalledAcquirer> m_acquirers;
    const AlbumGrouping m_grouping;
    const std::string m_prefix;
    const std::chrono::milliseconds m_interval;
    const int m_restatEvery;
    mutable std::mutex m_mutex;
    std::shared_ptr<const Library> m_library;
    std::condition_variable m_stopChanged;
    bool m_stop = false;
    std::thread m_watcher;
};

}  // namespace cli::serve
