/*
 * Answers GET requests for the page's assets, JSON views of the library index and the audio of a
 * track. InstallRoutes binds each address; every /api handler runs inside Guarded, which hands it
 * the index's current Library and turns a thrown BadRequest into a 400 answer. The handlers build
 * a Query first, so wrong parameters are refused before any row is looked at. Lists are answered
 * from the index's rows, while the routes for one track look up its row by id and then read its
 * results or audio from disk. The routes keep references to the index, which must outlive the
 * server.
 */
#include "http_library.h"  // first: see there

#include "api_routes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include <chrono>
#include <cmath>
#include <memory>

#include "InfogleanAcquirers.h"
#include "library_index.h"
#include "track_views.h"
#include "web_assets.h"

namespace cli::serve {

namespace {

constexpr const char* kJson = "application/json";
constexpr size_t kMaxLimit = 1000;

// Thrown while parameters are checked and caught only in Guarded, so a handler that uses Query has
// to be registered through Guarded.
struct BadRequest {
    std::string why;
};

// The no-store header keeps a browser from showing an old answer after the index has been rebuilt.
void Send(httplib::Response& res, const Json& body, int status = 200) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(JsonLine(body), kJson);
}

void Fail(httplib::Response& res, int status, const std::string& why) { Send(res, Json{{"error", why}}, status); }

// An empty string in a row means there is no value, and the client gets null for it. A present
// value stays a JSON string, so its digits arrive exactly as they were stored.
Json OrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// Query parameters: each at most once, each of the route's own; anything else is an error the
// caller hears about rather than a silently ignored filter.
class Query {
public:
    // The request is kept by reference, so a Query must not outlive the handler call. Handlers
    // without parameters still build one with an empty list: that alone makes a stray parameter a
    // 400.
    Query(const httplib::Request& req, std::initializer_list<const char*> allowed) : m_req(req) {
        for (const auto& [name, value] : req.params) {
            bool known = false;
            for (const char* a : allowed) known = known || name == a;
            if (!known) throw BadRequest{"unknown parameter '" + name + "'"};
            if (req.get_param_value_count(name) > 1) throw BadRequest{"parameter '" + name + "' given twice"};
        }
    }
    std::string Text(const char* name, const std::string& fallback = {}) const {
        return m_req.has_param(name) ? m_req.get_param_value(name) : fallback;
    }
    // Takes digits only, so a sign, a space or an empty value is refused. The limit of nine digits
    // comes before the conversion and keeps std::stoul from overflowing: 999999999 still fits in
    // 32 bits. A value above `most` is an error, not clipped: limit=1001 gives a 400, limit=1000
    // passes.
    size_t Count(const char* name, size_t fallback, size_t most) const {
        if (!m_req.has_param(name)) return fallback;
        const std::string text = m_req.get_param_value(name);
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
            throw BadRequest{"parameter '" + std::string(name) + "' must be a whole number"};
        size_t v = std::stoul(text);
        if (v > most) throw BadRequest{"parameter '" + std::string(name) + "' is at most " + std::to_string(most)};
        return v;
    }
    bool Descending() const {
        const std::string order = Text("order", "asc");
        if (order != "asc" && order != "desc") throw BadRequest{"order is asc or desc"};
        return order == "desc";
    }

private:
    const httplib::Request& m_req;
};

// Changes only the ASCII letters A to Z. Other bytes stay as they are, so multi-byte UTF-8
// characters are not broken, but an accented capital does not match its small form in a search.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The album gain is taken from the album's row, not the track's. It is null both when the track
// has no album and when the album has no gain.
Json TrackRowJson(const Library& library, const TrackRow& t) {
    const AlbumRow* album = library.AlbumOf(t);
    return {{"id", t.id},
            {"file", t.path},
            {"folder", t.folder},
            {"album", t.albumId},
            {"stale", t.stale},
            {"damage", t.damage},
            {"DurationSeconds", OrNull(t.duration)},
            {"IntegratedLUFS", OrNull(t.lufs)},
            {"LoudnessRangeLU", OrNull(t.lra)},
            {"TruePeakDBTP", OrNull(t.truePeak)},
            {"TrackGainDB", OrNull(t.gain)},
            {"TrackPeak", OrNull(t.trackPeak)},
            {"AlbumGainDB", album ? OrNull(album->gain) : Json(nullptr)},
            {"PcmMD5", OrNull(t.md5)},
            {"FlacMD5Check", OrNull(t.flacCheck)},
            {"fingerprint", t.fingerprint}};
}

Json AlbumRowJson(const AlbumRow& a) {
    // Sent as text with three decimals, 245.5 as "245.500", so that DurationSeconds is a string
    // here as it is for a track.
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", a.duration);
    Json album = {{"id", a.id}, {"name", a.name}};
    // An album with a folder is described by that folder; one without is described by artist and
    // title. A disc number of 0 means none and is left out.
    if (!a.folder.empty()) album["folder"] = a.folder;
    else {
        album["artist"] = a.artist;
        album["title"] = a.title;
        if (a.disc) album["disc"] = a.disc;
    }
    Json counts = {
            {"tracks", a.tracks.size()},
            {"staleTracks", a.staleTracks},
            {"damagedTracks", a.damagedTracks},
            {"DurationSeconds", duration},
            {"AlbumIntegratedLUFS", OrNull(a.lufs)},
            {"AlbumGainDB", OrNull(a.gain)},
            {"AlbumPeak", OrNull(a.peak)}};
    album.update(counts);
    return album;
}

// Sorts nothing itself: it walks one of the orders the index holds ready, drops the rows the
// filters reject and cuts the page out of what remains.
void ListTracks(const Library& library, const httplib::Request& req, httplib::Response& res) {
    Query query(req, {"offset", "limit", "sort", "order", "q", "folder", "album", "stale", "damaged"});
    const size_t offset = query.Count("offset", 0, 100000000);
    const size_t limit = query.Count("limit", 100, kMaxLimit);
    std::optional<SortKey> key = ParseSortKey(query.Text("sort", "file"));
    if (!key) throw BadRequest{"sort is one of file, folder, duration, lufs, lra, truepeak, gain, albumgain, checksum, fingerprint, stale, damaged"};
    const bool descending = query.Descending();
    // The search text is lowered once here because it is compared with lowerPath. Folder and album
    // are compared exactly.
    const std::string text = Lower(query.Text("q"));
    const std::string folder = query.Text("folder");
    const std::string album = query.Text("album");
    const std::string stale = query.Text("stale");
    if (!stale.empty() && stale != "true" && stale != "false") throw BadRequest{"stale is true or false"};
    const std::string damaged = query.Text("damaged");
    if (!damaged.empty() && damaged != "true" && damaged != "false") throw BadRequest{"damaged is true or false"};

    // The sort key's numeric value is the position in `orders`, so the enum and that array must
    // keep the same sequence.
    const Library::Order& order = library.orders[static_cast<size_t>(*key)];
    Json rows = Json::array();
    size_t total = 0;
    // Every row of the order has to pass through here, even after the page is full, because
    // `total` counts all matches. With offset 100 and limit 50, the matches counted 100 to 149
    // become rows and the later ones only raise the total.
    auto visit = [&](uint32_t row) {
        const TrackRow& t = library.tracks[row];
        if (!text.empty() && t.lowerPath.find(text) == std::string::npos) return;
        if (!folder.empty() && t.folder != folder) return;
        if (!album.empty() && t.albumId != album) return;
        if (!stale.empty() && t.stale != (stale == "true")) return;
        // Skips a row when "has no damage" equals "damaged ones wanted": damaged=true drops rows
        // with empty damage, damaged=false drops the others.
        if (!damaged.empty() && t.damage.empty() == (damaged == "true")) return;
        if (total >= offset && total < offset + limit) rows.push_back(TrackRowJson(library, t));
        ++total;
    };
    // Descending turns the rows with a value round; those without stay at the end either way.
    if (descending)
        for (size_t i = order.present; i-- > 0;) visit(order.rows[i]);
    else
        for (size_t i = 0; i < order.present; ++i) visit(order.rows[i]);
    for (size_t i = order.present; i < order.rows.size(); ++i) visit(order.rows[i]);
    Send(res, Json{{"total", total}, {"offset", offset}, {"limit", limit}, {"tracks", std::move(rows)}});
}

// NaN stands for a missing value, which the comparison in ListAlbums recognises. Returning 0
// instead would sort such albums among real loudness values.
double SortNumber(const std::string& text) {
    if (text.empty()) return NAN;
    return std::strtod(text.c_str(), nullptr);
}

// Unlike the tracks, albums are sorted anew for each request. The vector holds pointers into
// library.albums, so the rows themselves are neither copied nor moved.
void ListAlbums(const Library& library, const httplib::Request& req, httplib::Response& res) {
    Query query(req, {"offset", "limit", "sort", "order", "q"});
    const size_t offset = query.Count("offset", 0, 100000000);
    const size_t limit = query.Count("limit", 100, kMaxLimit);
    const std::string sort = query.Text("sort", "name");
    if (sort != "name" && sort != "lufs" && sort != "gain" && sort != "tracks" && sort != "duration")
        throw BadRequest{"sort is one of name, lufs, gain, tracks, duration"};
    const bool descending = query.Descending();
    const std::string text = Lower(query.Text("q"));
    std::vector<const AlbumRow*> rows;
    for (const AlbumRow& a : library.albums)
        if (text.empty() || Lower(a.name).find(text) != std::string::npos) rows.push_back(&a);
    auto value = [&](const AlbumRow* a) {
        if (sort == "lufs") return SortNumber(a->lufs);
        if (sort == "gain") return SortNumber(a->gain);
        if (sort == "tracks") return double(a->tracks.size());
        return a->duration;
    };
    // Names compare byte by byte, so capitals come before small letters. Descending swaps the
    // operands instead of negating the result, which keeps the comparison strict; with the stable
    // sort, equal names stay in index order in both directions.
    if (sort == "name") {
        std::stable_sort(rows.begin(), rows.end(), [&](const AlbumRow* a, const AlbumRow* b) {
            return descending ? b->name < a->name : a->name < b->name;
        });
    } else {
        std::stable_sort(rows.begin(), rows.end(), [&](const AlbumRow* a, const AlbumRow* b) {
            double x = value(a), y = value(b);
            // Albums without a value go last in either direction: -14 against NaN is true, NaN
            // against -14 is false, and two NaNs count as equal. Without this line NaN would equal
            // every number, which breaks the ordering std::stable_sort requires.
            if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
            return descending ? y < x : x < y;
        });
    }
    Json page = Json::array();
    // An offset past the end gives an empty page, while the total still tells how many albums
    // matched.
    for (size_t i = offset; i < rows.size() && i < offset + limit; ++i) page.push_back(AlbumRowJson(*rows[i]));
    Send(res, Json{{"total", rows.size()}, {"offset", offset}, {"limit", limit}, {"albums", std::move(page)}});
}

// Reads the id from the route's first capture group, so it only works for routes whose pattern has
// one. The pointer leads into the given library and must not be kept after the handler returns.
const TrackRow* FindTrack(const Library& library, const httplib::Request& req) {
    auto it = library.trackById.find(req.matches[1]);
    return it == library.trackById.end() ? nullptr : &library.tracks[it->second];
}

// The track's results read now, as `show` reads them, not the index's copy: a page opened after a
// rescan shows the new values even before the index is rebuilt.
std::vector<AcquirerResults> ReadTrack(const LibraryIndex& index, const TrackRow& t) {
    FileStamp stamp;
    bool exists = ReadFileStamp(t.path, stamp) == 0;
    // When the file's stamp cannot be read, null is passed instead of a stamp that was never
    // filled in.
    return ReadFileResults(index.Acquirers(), t.path, exists ? &stamp : nullptr);
}

// Treats incomplete results like absent ones, so the waveform and histogram routes never draw from
// a partial set. Callers keep the vector in a local until the JSON is built, since the pointer is
// looked up in it.
const StoredResults* CompleteResultsOf(const std::vector<AcquirerResults>& all, REFCLSID clsid) {
    const StoredResults* r = ResultsOf(all, clsid);
    return r && r->Complete() ? r : nullptr;
}

// Goes by the end of the path, ignoring ASCII case, and needs at least one character before the
// extension. The order of the table does not matter: "a.aiff" ends in "aiff", not ".aif", so the
// shorter entry cannot catch it.
const char* AudioType(const std::string& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".mp3", "audio/mpeg"}, {".flac", "audio/flac"}, {".ogg", "audio/ogg"},  {".oga", "audio/ogg"},
        {".opus", "audio/ogg"}, {".wav", "audio/wav"},   {".m4a", "audio/mp4"},  {".aac", "audio/aac"},
        {".wma", "audio/x-ms-wma"}, {".aif", "audio/aiff"}, {".aiff", "audio/aiff"}};
    const std::string lower = Lower(path);
    for (const auto& [ext, type] : kTypes)
        if (lower.size() > std::strlen(ext) && lower.compare(lower.size() - std::strlen(ext), std::string::npos, ext) == 0)
            return type;
    return "application/octet-stream";
}

// Every range lies in the file: a suffix of at least one byte, or a first byte inside the file and
// a last one not before it.
bool RangesFit(const httplib::Ranges& ranges, off_t size) {
    for (const auto& [first, last] : ranges) {
        // httplib gives an open end as -1: "bytes=-500" arrives as (-1, 500) and "bytes=500-" as
        // (500, -1). For a file of 1000 bytes, 1000- and 500-400 fail, while 500-5000 passes,
        // since only the first byte must lie inside.
        if (first < 0 && last <= 0) return false;
        if (first >= 0 && (first >= size || (last >= 0 && last < first))) return false;
    }
    return true;
}

// The file the index names, opened once and read in the ranges asked for; a file that is gone or
// is no longer a regular file is not served.
void ServeAudio(const TrackRow& t, const httplib::Request& req, httplib::Response& res) {
    // O_NOFOLLOW makes the open fail if the last part of the path has become a symbolic link.
    int fd = open(t.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    // The type and size are asked of the open descriptor, not the path, so they describe the very
    // file that is read below, even if the path is replaced meanwhile.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        Fail(res, 404, "the file is no longer there");
        return;
    }
    // A Range header that left no ranges behind is refused too; otherwise the whole file would be
    // sent for it.
    if (!RangesFit(req.ranges, st.st_size) || (req.has_header("Range") && req.ranges.empty())) {
        close(fd);
        res.set_header("Content-Range", "bytes */" + std::to_string(st.st_size));
        Fail(res, 416, "the range lies outside the file");
        return;
    }
    // The provider below outlives this function and is stored in a copyable std::function, so the
    // descriptor needs shared ownership. It is closed when the last copy goes; the early returns
    // above have to close it themselves.
    auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
        close(*f);
        delete f;
    });
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("Cache-Control", "no-store");
    res.set_content_provider(
        static_cast<size_t>(st.st_size), AudioType(t.path),
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
            // One call sends at most 64 KiB and httplib calls again for the rest, so 150 KiB take
            // three calls: 64, 64 and 22. Because pread is given its offset, several ranges can
            // use one descriptor without depending on its file position.
            char buffer[64 * 1024];
            size_t want = std::min(length, sizeof buffer);
            ssize_t got = pread(*file, buffer, want, static_cast<off_t>(offset));
            // Zero bytes means the file has shrunk since its size was announced. The promised
            // length can no longer be met, so the transfer is broken off.
            if (got <= 0) return false;
            return sink.write(buffer, static_cast<size_t>(got));
        });
}

// Each API answer says how long the server spent on it (Server-Timing, in milliseconds), which the
// browser's tools show and the benchmark reads.
template <class Handler>
auto Guarded(const LibraryIndex& index, Handler handler) {
    return [&index, handler](const httplib::Request& req, httplib::Response& res) {
        const auto started = std::chrono::steady_clock::now();
        try {
            // Current() is called once per request, so the whole answer comes from one Library.
            // What it returns lives until this statement ends; a handler must not keep references
            // into the library for later.
            handler(*index.Current(), req, res);
        } catch (const BadRequest& e) {
            Fail(res, 400, e.why);
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        char timing[48];
        // The time covers the handler only. For audio, that is opening and checking the file, as
        // the bytes are sent after the handler has returned.
        std::snprintf(timing, sizeof timing, "app;dur=%.3f", ms);
        res.set_header("Server-Timing", timing);
    };
}

}  // namespace

void InstallRoutes(httplib::Server& server, const LibraryIndex& index) {
    // Each route captures its asset by reference, so the list WebAssets() gives must live as long
    // as the server.
    for (const WebAsset& asset : WebAssets()) {
        const std::string route = asset.name == std::string("index.html") ? "/" : "/" + std::string(asset.name);
        server.Get(route, [&asset](const httplib::Request&, httplib::Response& res) {
            // Unlike no-store, no-cache lets the browser keep a copy but makes it ask again before
            // using it.
            res.set_header("Cache-Control", "no-cache");
            res.set_content(asset.data, asset.size, asset.type);
        });
    }
    server.Get("/api/library", Guarded(index, [&index](const Library& library, const httplib::Request& req,
                                                       httplib::Response& res) {
        Query query(req, {});
        Json acquirers = Json::array();
        for (const InstalledAcquirer& a : index.Acquirers()) acquirers.push_back(a.name);
        Send(res, Json{{"files", library.tracks.size()},
                       {"albums", library.albums.size()},
                       {"albumsBy", library.grouping.by == AlbumBy::Tag ? "tag" : "folder"},
                       {"builtAt", library.builtAt},
                       {"acquirers", acquirers}});
    }));
    server.Get("/api/tracks", Guarded(index, ListTracks));
    server.Get("/api/albums", Guarded(index, ListAlbums));
    // An id that is not exactly 16 lowercase hex digits matches no route and ends as a plain 404
    // without reaching a handler.
    server.Get(R"(/api/albums/([0-9a-f]{16}))",
               Guarded(index, [](const Library& library, const httplib::Request& req, httplib::Response& res) {
                   Query query(req, {});
                   auto it = library.albumById.find(req.matches[1]);
                   if (it == library.albumById.end()) return Fail(res, 404, "no such album");
                   const AlbumRow& album = library.albums[it->second];
                   Json body = AlbumRowJson(album);
                   Json tracks = Json::array();
                   for (uint32_t row : album.tracks) tracks.push_back(TrackRowJson(library, library.tracks[row]));
                   body["trackList"] = std::move(tracks);
                   Send(res, body);
               }));
    server.Get(R"(/api/tracks/([0-9a-f]{16}))",
               Guarded(index, [&index](const Library& library, const httplib::Request& req, httplib::Response& res) {
                   Query query(req, {});
                   const TrackRow* t = FindTrack(library, req);
                   if (!t) return Fail(res, 404, "no such track");
                   // The results come from disk, but the id and album below come from the index,
                   // so after a rescan the album can be older than the values beside it.
                   Json body = FileResultsJson(t->path, ReadTrack(index, *t));
                   body["id"] = t->id;
                   body["album"] = t->albumId;
                   Send(res, body);
               }));
    server.Get(R"(/api/tracks/([0-9a-f]{16})/waveform)",
               Guarded(index, [&index](const Library& library, const httplib::Request& req, httplib::Response& res) {
                   Query query(req, {});
                   const TrackRow* t = FindTrack(library, req);
                   if (!t) return Fail(res, 404, "no such track");
                   std::vector<AcquirerResults> all = ReadTrack(index, *t);
                   const StoredResults* levels = CompleteResultsOf(all, CLSID_LevelsAcquirer);
                   // Missing, incomplete and malformed data all end as an empty optional and get
                   // the same 404; the histogram route works alike.
                   std::optional<Json> waveform = levels ? WaveformJson(*levels) : std::nullopt;
                   if (!waveform) return Fail(res, 404, "no well-formed waveform stored (scan it with Levels)");
                   Send(res, *waveform);
               }));
    server.Get(R"(/api/tracks/([0-9a-f]{16})/histogram)",
               Guarded(index, [&index](const Library& library, const httplib::Request& req, httplib::Response& res) {
                   Query query(req, {});
                   const TrackRow* t = FindTrack(library, req);
                   if (!t) return Fail(res, 404, "no such track");
                   std::vector<AcquirerResults> all = ReadTrack(index, *t);
                   const StoredResults* loudness = CompleteResultsOf(all, CLSID_LoudnessAcquirer);
                   std::optional<Json> histogram = loudness ? HistogramJson(*loudness) : std::nullopt;
                   if (!histogram) return Fail(res, 404, "no well-formed gating histogram stored (scan it with Loudness)");
                   Send(res, *histogram);
               }));
    server.Get(R"(/api/tracks/([0-9a-f]{16})/audio)",
               Guarded(index, [](const Library& library, const httplib::Request& req, httplib::Response& res) {
                   Query query(req, {});
                   const TrackRow* t = FindTrack(library, req);
                   if (!t) return Fail(res, 404, "no such track");
                   ServeAudio(*t, req, res);
               }));
}

}  // namespace cli::serve
