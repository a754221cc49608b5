/*
 * Builds the in-memory library that requests are answered from, and keeps it current on a
 * background thread. `BuildLibrary` lists the stored files, reads each one's results into a row,
 * groups the rows into albums by folder or by tag, measures each album from its tracks' gating
 * histograms, and last sorts the rows once per column. A finished library is handed out as a
 * shared pointer to const, so a rebuild replaces the pointer and leaves older snapshots alone.
 * `LibraryIndex` runs the first build in its constructor; its thread then compares registry
 * signatures and file stamps to decide when to build again. The pointer and the stop flag are what
 * the threads share under the mutex.
 */
#include "library_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "InfogleanAcquirers.h"
#include "album_grouping.h"
#include "album_loudness.h"
#include "file_damage.h"
#include "ordered_reads.h"
#include "result_views.h"
#include "stored_library.h"

namespace cli::serve {

namespace {

// Keeps the root slash, so "/a.flac" gives "/" and not an empty text; "/m/one/a.flac" gives
// "/m/one", and a name without a slash gives "".
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// FNV-1a: ids stay the same from one build of the index to the next, so a page left open keeps
// working after a refresh.
std::string HashId(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    // Bytes are taken as unsigned: a negative char from a UTF-8 name would be sign-extended and
    // flip the upper bits of the hash as well.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen digits and the terminating NUL. The zero padding keeps every id the same length,
    // even when the hash is small.
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(h));
    return id;
}

// On a collision the text is hashed again with a NUL and a counter behind it. A path cannot
// contain a NUL, so the salted text never equals another file's path. Which of two colliding texts
// keeps the plain hash depends on which was added first, so the caller must record each id before
// asking for the next.
std::string UniqueId(const std::string& text, const std::unordered_map<std::string, uint32_t>& taken) {
    std::string id = HashId(text);
    for (int salt = 1; taken.count(id); ++salt) id = HashId(text + '\0' + std::to_string(salt));
    return id;
}

// Changes ASCII letters only; the bytes of multi-byte UTF-8 characters lie outside A to Z and pass
// through unharmed.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Infinity is spelled out because printf may write it as "inf" or "infinity". A finite value
// follows the format: -9.146 with "%.2f" becomes "-9.15".
std::string Fixed(double value, const char* format) {
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A stored number, NaN when it is missing or not a number (so that it sorts with the missing ones).
double Number(const std::string& text) {
    // Needed because strtod leaves `end` at the terminating NUL of an empty text, which the test
    // below would take for a valid 0.
    if (text.empty()) return NAN;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The whole text has to be a number: "12.5" passes, "12.5,3" is NaN. "-inf" passes too, as
    // minus infinity, and so sorts before every finite value.
    return end && *end == '\0' ? v : NAN;
}

std::string UtcNow() {
    time_t now = time(nullptr);
    tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// One file on its way into the library. The row stays; the rest is only needed until its album is
// grouped and measured.
struct FileRead {
    TrackRow row;
    StoredResults loudness;  // kept only while its album is measured
    bool loudnessFresh = false;
    TrackTags tags;          // fresh stored tags, else none (the track is an album of its own by tag)
};

// Fills a row from the results of all acquirers. Values of stale results are shown as well, with
// the row marked stale; only album measuring and tag grouping insist on fresh ones. A file that is
// gone still gets a row, with an empty stamp.
FileRead ReadFile(const std::vector<InstalledAcquirer>& acquirers, const std::string& path) {
    FileStamp stamp;
    bool exists = ReadFileStamp(path, stamp) == 0;
    std::vector<AcquirerResults> all = ReadFileResults(acquirers, path, exists ? &stamp : nullptr);
    FileRead read;
    TrackRow& row = read.row;
    // Must have the same form as `StampText`, since `FilesChanged` compares the two as plain text.
    if (exists) row.stamp = stamp.size + '@' + stamp.modified;
    // Looks at all results, incomplete ones included, and has to come before the loop, which moves
    // the loudness results out of `all`.
    row.damage = DamageOf(all);
    row.path = path;
    row.folder = FolderOf(path);
    row.lowerPath = Lower(path);
    for (AcquirerResults& r : all) {
        if (!r.results.Complete()) continue;
        // One outdated acquirer is enough to mark the row, however fresh the others are.
        // Incomplete results were skipped above and do not count.
        row.stale = row.stale || !r.fresh;
        // The first complete result that holds a duration supplies it; later ones do not overwrite
        // it.
        if (row.duration.empty()) row.duration = r.results.Text(RESULT_DURATION_SECONDS);
        const CLSID& clsid = r.acquirer->info.clsid;
        if (IsEqualGUID(clsid, CLSID_LoudnessAcquirer)) {
            row.lufs = r.results.Text(RESULT_INTEGRATED_LUFS);
            row.lra = r.results.Text(RESULT_LOUDNESS_RANGE_LU);
            row.truePeak = r.results.Text(RESULT_TRUE_PEAK_DBTP);
            row.gain = r.results.Text(RESULT_TRACK_GAIN_DB);
            row.trackPeak = r.results.Text(RESULT_TRACK_PEAK);
            read.loudnessFresh = r.fresh;
            // Last in this branch, because the texts above are read from the same results that are
            // given away here.
            read.loudness = std::move(r.results);
        } else if (IsEqualGUID(clsid, CLSID_ChecksumAcquirer)) {
            row.md5 = r.results.Text(RESULT_PCM_MD5);
            row.flacCheck = r.results.Text(RESULT_FLAC_MD5_CHECK);
        } else if (IsEqualGUID(clsid, CLSID_FingerprintAcquirer)) {
            row.fingerprint = r.results.Find(RESULT_FINGERPRINT) != nullptr;
        } else if (IsEqualGUID(clsid, CLSID_TagsAcquirer) && r.fresh) {
            read.tags = TrackTagsOf(r.results);
        }
    }
    return read;
}

// The album as `infoglean album FOLDER` measures it: the tracks whose loudness results are fresh
// and hold a gating histogram.
void MeasureAlbum(AlbumRow& album, const std::vector<FileRead>& reads) {
    // The histograms are passed as pointer and length into `reads`, so `reads` must stay unchanged
    // until the measuring is done. Tracks that are stale or lack a binary histogram are left out,
    // and the album is measured from the remaining ones.
    std::vector<infoglean::loudness::AlbumTrack> tracks;
    for (const FileRead& r : reads) {
        const StoredValue* h = r.loudness.Find(RESULT_GATING_HISTOGRAM);
        if (!r.loudnessFresh || !h || h->type != VNVALUETYPE_BINARY) continue;
        // A missing track peak reads as 0 here, as strtod gives for an empty text.
        tracks.push_back({h->data.data(), h->data.size(), std::strtod(r.loudness.Text(RESULT_TRACK_PEAK).c_str(), nullptr)});
    }
    // The album's texts stay empty, which is how an album that was not measured is told apart.
    if (tracks.empty()) return;
    std::optional<infoglean::loudness::AlbumLoudness> measured = infoglean::loudness::MeasureAlbum(tracks);
    if (!measured) return;  // a malformed histogram: the album shows as not measured
    album.lufs = Fixed(measured->integratedLufs, "%.2f");
    if (measured->gainDb) album.gain = Fixed(*measured->gainDb, "%.2f");
    album.peak = Fixed(measured->peak, "%.6f");
}

// Sorts row numbers, not rows. Keys 3, NaN, 1, 3 give rows 2, 0, 3, 1 with `present` 3: the
// missing row goes last, and the equal keys of rows 0 and 3 keep their order.
template <class Key>
Library::Order OrderBy(const std::vector<TrackRow>& tracks, Key key) {
    Library::Order order;
    std::vector<std::pair<double, uint32_t>> present;
    std::vector<uint32_t> missing;
    for (uint32_t i = 0; i < tracks.size(); ++i) {
        double v = key(tracks[i]);
        // NaN must not reach the sort: it compares false with everything, which breaks the strict
        // ordering std::stable_sort requires.
        if (std::isnan(v)) missing.push_back(i);
        else present.emplace_back(v, i);
    }
    std::stable_sort(present.begin(), present.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& p : present) order.rows.push_back(p.second);
    order.present = order.rows.size();
    order.rows.insert(order.rows.end(), missing.begin(), missing.end());
    return order;
}

// The counterpart for text columns, with an empty text as the missing value. `text` is called for
// every comparison, so it should return a reference and not a copy.
template <class Text>
Library::Order OrderByText(const std::vector<TrackRow>& tracks, Text text) {
    Library::Order order;
    std::vector<uint32_t> missing;
    for (uint32_t i = 0; i < tracks.size(); ++i) (text(tracks[i]).empty() ? missing : order.rows).push_back(i);
    std::stable_sort(order.rows.begin(), order.rows.end(),
                     [&](uint32_t a, uint32_t b) { return text(tracks[a]) < text(tracks[b]); });
    order.present = order.rows.size();
    order.rows.insert(order.rows.end(), missing.begin(), missing.end());
    return order;
}

// Needs all tracks and albums in place, as the album gain of a row is looked up through its album.
// The yes-or-no columns become 0 and 1 and are never missing: rising order puts rows with a
// fingerprint first, but stale and damaged rows last.
void BuildOrders(Library& library) {
    const auto& t = library.tracks;
    auto albumGain = [&](const TrackRow& r) {
        const AlbumRow* a = library.AlbumOf(r);
        return a ? Number(a->gain) : NAN;
    };
    // One slot per enumerator, indexed by its value, which is why `Count` has to remain the last
    // one. A key without a `set` line below would be left with an empty order.
    library.orders.resize(static_cast<size_t>(SortKey::Count));
    auto set = [&](SortKey k, Library::Order o) { library.orders[static_cast<size_t>(k)] = std::move(o); };
    set(SortKey::File, OrderByText(t, [](const TrackRow& r) -> const std::string& { return r.path; }));
    set(SortKey::Folder, OrderByText(t, [](const TrackRow& r) -> const std::string& { return r.folder; }));
    set(SortKey::Duration, OrderBy(t, [](const TrackRow& r) { return Number(r.duration); }));
    set(SortKey::Lufs, OrderBy(t, [](const TrackRow& r) { return Number(r.lufs); }));
    set(SortKey::Lra, OrderBy(t, [](const TrackRow& r) { return Number(r.lra); }));
    set(SortKey::TruePeak, OrderBy(t, [](const TrackRow& r) { return Number(r.truePeak); }));
    set(SortKey::Gain, OrderBy(t, [](const TrackRow& r) { return Number(r.gain); }));
    set(SortKey::AlbumGain, OrderBy(t, albumGain));
    set(SortKey::Checksum, OrderByText(t, [](const TrackRow& r) -> const std::string& { return r.md5; }));
    set(SortKey::Fingerprint, OrderBy(t, [](const TrackRow& r) { return r.fingerprint ? 0.0 : 1.0; }));
    set(SortKey::Stale, OrderBy(t, [](const TrackRow& r) { return r.stale ? 1.0 : 0.0; }));
    set(SortKey::Damaged, OrderBy(t, [](const TrackRow& r) { return r.damage.empty() ? 0.0 : 1.0; }));
}

}  // namespace

// Matches exact lower-case names; anything else gives no value, so the caller can tell an unknown
// column from a known one.
std::optional<SortKey> ParseSortKey(const std::string& name) {
    static const std::pair<const char*, SortKey> kKeys[] = {
        {"file", SortKey::File},           {"folder", SortKey::Folder},     {"duration", SortKey::Duration},
        {"lufs", SortKey::Lufs},           {"lra", SortKey::Lra},           {"truepeak", SortKey::TruePeak},
        {"gain", SortKey::Gain},           {"albumgain", SortKey::AlbumGain}, {"checksum", SortKey::Checksum},
        {"fingerprint", SortKey::Fingerprint}, {"stale", SortKey::Stale}, {"damaged", SortKey::Damaged}};
    for (const auto& [text, key] : kKeys)
        if (name == text) return key;
    return std::nullopt;
}

// Null when the row's album id is unknown. The pointer leads into `albums` and is good only as
// long as this library lives.
const AlbumRow* Library::AlbumOf(const TrackRow& t) const {
    auto it = albumById.find(t.albumId);
    return it == albumById.end() ? nullptr : &albums[it->second];
}

namespace {

// Takes an album's tracks, measured, into the library.
class LibraryFiller {
public:
    explicit LibraryFiller(Library& library) : m_library(library) {}

    // Expects all reads of one album at once and leaves `reads` empty for the next. The album gets
    // its id first, because the rows copy it, and is measured before its rows are moved away.
    void Add(AlbumRow album, std::vector<FileRead>& reads) {
        album.id = UniqueId(album.name, m_library.albumById);
        MeasureAlbum(album, reads);
        for (FileRead& r : reads) {
            r.row.albumId = album.id;
            r.row.id = UniqueId(r.row.path, m_library.trackById);
            double d = Number(r.row.duration);
            // Tracks without a duration are passed over; a single NaN would turn the album's whole
            // sum into NaN.
            if (!std::isnan(d)) album.duration += d;
            if (r.row.stale) ++album.staleTracks;
            if (!r.row.damage.empty()) ++album.damagedTracks;
            // The current size is the index the row gets from the push_back below, so both uses of
            // it must come before that line.
            album.tracks.push_back(static_cast<uint32_t>(m_library.tracks.size()));
            m_library.trackById.emplace(r.row.id, static_cast<uint32_t>(m_library.tracks.size()));
            m_library.tracks.push_back(std::move(r.row));
        }
        m_library.albumById.emplace(album.id, static_cast<uint32_t>(m_library.albums.size()));
        m_library.albums.push_back(std::move(album));
        reads.clear();
    }

private:
    Library& m_library;
};

// Folders: the files read in folder order, album by album, so that only one album's gating
// histograms are held at a time.
void FillByFolder(Library& library, const std::vector<InstalledAcquirer>& acquirers, std::vector<std::string> files) {
    // Sorted by folder and then path, not by path alone: "/m/a.flac", "/m/b/1.flac", "/m/z.flac"
    // are in path order, yet "/m/b" would cut the album "/m" in two.
    std::vector<std::pair<std::string, std::string>> byFolder;
    byFolder.reserve(files.size());
    for (std::string& f : files) byFolder.emplace_back(FolderOf(f), std::move(f));
    std::sort(byFolder.begin(), byFolder.end());
    LibraryFiller filler(library);
    std::vector<FileRead> albumReads;
    auto flush = [&] {
        if (albumReads.empty()) return;
        AlbumRow album;
        album.name = album.folder = albumReads.front().row.folder;
        filler.Add(std::move(album), albumReads);
    };
    // Depends on the second function receiving the reads in index order, since a change of folder
    // is what ends an album.
    ReadInOrder(
        byFolder.size(), [&](size_t i) { return ReadFile(acquirers, byFolder[i].second); },
        [&](size_t, FileRead read) {
            if (!albumReads.empty() && albumReads.front().row.folder != read.row.folder) flush();
            albumReads.push_back(std::move(read));
        });
    // The last album has no following folder to end it. With no files at all this does nothing.
    flush();
}

// Tags: every file is read first (its histogram let go), the albums grouped as `album --album-by
// tag` groups them, then the histograms read again album by album.
void FillByTag(Library& library, const std::vector<InstalledAcquirer>& acquirers, const std::vector<std::string>& files,
               bool perDisc) {
    std::vector<FileRead> reads;
    reads.reserve(files.size());
    ReadInOrder(
        files.size(), [&](size_t i) { return ReadFile(acquirers, files[i]); },
        [&](size_t, FileRead read) {
            // Drops the histogram but keeps `loudnessFresh`, which decides below whether it is
            // worth reading again.
            read.loudness = {};
            reads.push_back(std::move(read));
        });
    std::vector<TaggedTrack> tagged;
    tagged.reserve(reads.size());
    for (const FileRead& r : reads) tagged.push_back({MediaTarget{r.row.path, {}}, r.tags});
    std::vector<Album> albums = GroupByTags(tagged, perDisc);
    // Leads from the paths the grouping returns back to the reads. Every returned path must be
    // among them, as `at` throws otherwise.
    std::unordered_map<std::string, size_t> readOf;
    for (size_t i = 0; i < reads.size(); ++i) readOf.emplace(reads[i].row.path, i);

    // If album 0 holds reads 1 and 2 and album 1 holds read 0, this becomes (0,1), (0,2), (1,0).
    std::vector<std::pair<size_t, size_t>> order;  // (album, read), album by album
    for (size_t a = 0; a < albums.size(); ++a)
        for (const MediaTarget& t : albums[a].tracks) order.emplace_back(a, readOf.at(t.path));
    LibraryFiller filler(library);
    std::vector<FileRead> albumReads;
    size_t current = 0;
    // Names the album after `current`, so it has to be called before `current` moves on to the
    // next album.
    auto flush = [&] {
        if (albumReads.empty()) return;
        const Album& a = albums[current];
        AlbumRow album;
        album.name = a.name;
        album.artist = a.artist;
        album.title = a.title;
        album.disc = a.disc;
        filler.Add(std::move(album), albumReads);
    };
    ReadInOrder(
        order.size(),
        [&](size_t i) {
            FileRead& r = reads[order[i].second];
            return r.loudnessFresh ? ReadStoredResults(CLSID_LoudnessAcquirer, r.row.path) : StoredResults{};
        },
        [&](size_t i, StoredResults loudness) {
            if (order[i].first != current) flush();
            current = order[i].first;
            FileRead& r = reads[order[i].second];
            // Empty when the first read found no fresh loudness. The text compared below is then
            // just "@", and the track stays out of the measuring while its row is still added.
            r.loudness = std::move(loudness);
            // Scanned again since the first read: not this index's to measure.
            if (r.loudness.Text(RESULT_FILE_SIZE) + '@' + r.loudness.Text(RESULT_FILE_MODIFIED) != r.row.stamp)
                r.loudnessFresh = false;
            albumReads.push_back(std::move(r));
        });
    flush();
}

}  // namespace

std::shared_ptr<const Library> BuildLibrary(const std::vector<InstalledAcquirer>& acquirers,
                                            const AlbumGrouping& grouping) {
    const auto started = std::chrono::steady_clock::now();
    auto library = std::make_shared<Library>();
    library->builtAt = UtcNow();
    library->grouping = grouping;
    std::vector<CLSID> clsids;
    for (const InstalledAcquirer& a : acquirers) clsids.push_back(a.info.clsid);
    std::vector<std::string> files = ListStoredFiles(clsids);
    if (grouping.by == AlbumBy::Tag) FillByTag(*library, acquirers, files, grouping.perDisc);
    else FillByFolder(*library, acquirers, std::move(files));
    // Comes after either fill, when rows and albums have their final positions; the orders store
    // row numbers.
    BuildOrders(*library);
    library->buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return library;
}

std::string StampText(const std::string& path) {
    FileStamp stamp;
    return ReadFileStamp(path, stamp) == 0 ? stamp.size + '@' + stamp.modified : std::string();
}

// Stops at the first difference; an unchanged library costs one look at each file. A file that was
// already gone at the build has an empty stamp on both sides and so does not cause rebuild after
// rebuild.
bool FilesChanged(const Library& library) {
    for (const TrackRow& t : library.tracks)
        if (StampText(t.path) != t.stamp) return true;
    return false;
}

std::string RegistrySignature(const std::string& prefix) {
    std::string signature;
    for (const char* file : {"registry/system.db", "registry/system.db-wal", "registry/user.db", "registry/user.db-wal"}) {
        struct stat st {};
        if (stat((prefix + "/" + file).c_str(), &st) != 0) {
            // A missing file leaves its own mark, so that its appearing or vanishing changes the
            // signature.
            signature += "-;";
            continue;
        }
        // Size and nanosecond time show a write, and the inode shows a file replaced by another.
        // The write-ahead logs are included because SQLite can commit to them without touching the
        // database file.
        signature += std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
                     std::to_string(st.st_mtim.tv_nsec) + ':' + std::to_string(st.st_ino) + ';';
    }
    return signature;
}

LibraryIndex::LibraryIndex(std::vector<InstalledAcquirer> acquirers, AlbumGrouping grouping, std::string prefix,
                           std::chrono::milliseconds interval, int restatEvery)
    : m_acquirers(std::move(acquirers)), m_grouping(grouping), m_prefix(std::move(prefix)), m_interval(interval),
      m_restatEvery(std::max(1, restatEvery)) {
    // Runs before the thread exists, so it needs no lock, and `Current` never returns null. The
    // lower bound of 1 set above keeps the remainder in `Watch` from dividing by zero.
    m_library = BuildLibrary(m_acquirers, m_grouping);
    m_watcher = std::thread([this] { Watch(); });
}

LibraryIndex::~LibraryIndex() {
    {
        // The flag is set under the mutex so that the watcher cannot check it, miss the
        // notification and then sleep a full interval.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_stopChanged.notify_all();
    // A build under way is finished first, so destruction can take as long as one build.
    m_watcher.join();
}

// The lock covers only the copying of the pointer. The caller's copy keeps its library alive after
// a newer one has taken its place.
std::shared_ptr<const Library> LibraryIndex::Current() const {
    std::lock_guard lock(m_mutex);
    return m_library;
}

// The signature is taken before a build, so that a change made while it reads is seen next time.
// Looking at every file costs a stat each, so it is done less often than the registry's check.
void LibraryIndex::Watch() {
    std::string seen = RegistrySignature(m_prefix);
    for (int round = 1;; ++round) {
        {
            std::unique_lock lock(m_mutex);
            // Returns true only on stop; a timeout with no stop gives false and goes on to the
            // checks, which run after the lock is released.
            if (m_stopChanged.wait_for(lock, m_interval, [&] { return m_stop; })) return;
        }
        std::string now = RegistrySignature(m_prefix);
        // With `m_restatEvery` 5, rounds 5, 10 and so on look at the files and the others compare
        // signatures only. `FilesChanged` comes last so that it is skipped whenever the cheaper
        // tests already decide.
        if (now == seen && (round % m_restatEvery != 0 || !FilesChanged(*Current()))) continue;
        seen = now;
        // Built without the lock, so requests continue to get the previous library meanwhile.
        std::shared_ptr<const Library> built = BuildLibrary(m_acquirers, m_grouping);
        // A scan beside a large library changes the registry all the time: the next build waits at
        // least as long as this one took, so that reading the index takes at most half the time.
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(built->buildSeconds));
        {
            std::lock_guard lock(m_mutex);
            // `built` is empty after this, which is why the rest was computed from it beforehand.
            m_library = std::move(built);
        }
        std::unique_lock lock(m_mutex);
        // The interval at the top of the loop follows on top: after a build of 8 s with an
        // interval of 1 s, the next check comes at least 9 s later.
        if (m_stopChanged.wait_for(lock, rest, [&] { return m_stop; })) return;
    }
}

}  // namespace cli::serve
