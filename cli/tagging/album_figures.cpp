/*
 * Turns stored loudness results into the figures for each track. The paths are grouped into
 * albums, every track's stored values are read and checked on reader threads, and the album is
 * then measured from the histograms of the tracks that passed. Reading has to be complete before
 * an album is measured, because the measurement points into the results held for its tracks. A
 * track that fails a check keeps its place in the output with a reason instead of figures, and
 * does not stop the others.
 */
#include "album_figures.h"

#include <cmath>
#include <cstdlib>

#include "InfogleanAcquirers.h"
#include "album_loudness.h"
#include "album_grouping.h"
#include "checked_values.h"
#include "file_stamp.h"
#include "ordered_reads.h"
#include "stored_results.h"

namespace cli::tagging {

namespace {

// Text that is no number comes out as 0, the same as a real zero, so values must have passed
// Usable first. "-inf" is read as minus infinity, which GatherFigures tests for.
double Number(const StoredResults& r, const char* name) { return std::strtod(r.Text(name).c_str(), nullptr); }

// The track's loudness gated from its own histogram, where it rounds to the stored two decimals
// (the histogram's relative gate is approximate within a bin; the stored figure is not).
std::optional<double> FineLoudness(const StoredResults& r, double storedLufs) {
    const StoredValue* h = r.Find(RESULT_GATING_HISTOGRAM);
    if (!h) return std::nullopt;
    // Only points at the histogram's bytes, so `r` has to stay alive until the measurement is
    // done. The track is measured as an album of one.
    const infoglean::loudness::AlbumTrack track{h->data.data(), h->data.size(), Number(r, RESULT_TRACK_PEAK)};
    const auto measured = infoglean::loudness::MeasureAlbum({&track, 1});
    if (!measured || !std::isfinite(measured->integratedLufs)) return std::nullopt;
    // With -14.23 stored, a measured -14.2268 is 0.0032 away and is returned; -14.2361 is 0.0061
    // away and gives nothing, leaving the stored figure to stand alone. The 1e-9 keeps
    // floating-point error from refusing a difference of exactly half a hundredth.
    if (std::fabs(measured->integratedLufs - storedLufs) > 0.005 + 1e-9) return std::nullopt;
    return measured->integratedLufs;
}

// Every stored value a tag is made of, checked, so that a damaged or tampered prefix is named
// instead of ending up in the file's tags.
bool Usable(const StoredResults& r, std::string& problem) {
    // Loudness and peak are required; the range and both histograms are checked only when they are
    // there. A track without a gating histogram is therefore usable and gets its own figures, but
    // adds nothing to its album's.
    if (!CheckedLoudness(r, RESULT_INTEGRATED_LUFS, problem) || !CheckedPeak(r, RESULT_TRACK_PEAK, problem))
        return false;
    if (r.Find(RESULT_LOUDNESS_RANGE_LU) && !CheckedRange(r, RESULT_LOUDNESS_RANGE_LU, problem)) return false;
    if (r.Find(RESULT_SHORT_TERM_HISTOGRAM) && !CheckedHistogram(r, problem, RESULT_SHORT_TERM_HISTOGRAM)) return false;
    return !r.Find(RESULT_GATING_HISTOGRAM) || CheckedHistogram(r, problem);
}

}  // namespace

std::vector<TrackFigures> GatherFigures(const std::vector<std::string>& paths, const AlbumGrouping& grouping,
                                        const InstalledAcquirer& loudness) {
    std::vector<TrackFigures> out;
    const AlbumSet set = GroupAlbums(paths, grouping);
    for (const MediaTarget& t : set.unplaced)
        out.push_back({t, "", std::nullopt, t.problem + " (its album cannot be told; scan it with the Tags acquirer)"});
    for (const Album& album : set.albums) {
        struct Read {
            std::string problem;
            StoredResults results;
            std::optional<double> fineLufs;  // measured here, on the readers' threads
        };
        // One slot for each track, so that a result stays tied to its place in the album.
        std::vector<Read> reads(album.tracks.size());
        ReadInOrder(
            album.tracks.size(),
            [&](size_t i) {
                const MediaTarget& t = album.tracks[i];
                Read r{t.problem, {}, std::nullopt};
                FileStamp stamp;
                if (!r.problem.empty()) return r;
                if (ReadFileStamp(t.path, stamp) != 0) {
                    r.problem = "cannot be read";
                    return r;
                }
                r.results = ReadStoredResults(loudness.info.clsid, t.path);
                // The first reason that applies is the one reported, and each test relies on those
                // before it: values are looked at only in complete results that match the file,
                // and parsed only once they are known to be present.
                if (!r.results.Complete())
                    r.problem = "no stored loudness results (scan it first, or tag with --scan)";
                else if (!r.results.FreshFor(stamp))
                    r.problem = "it changed since it was scanned (scan it again, or tag with --scan)";
                else if (r.results.Text(RESULT_INTEGRATED_LUFS).empty() || r.results.Text(RESULT_TRACK_PEAK).empty())
                    r.problem = "its stored loudness results hold no integrated loudness or peak";
                else if (std::string bad; !Usable(r.results, bad))
                    r.problem = bad + " (the prefix is damaged; `infoglean scan --force --acquirer Loudness FILE` "
                                      "stores it again)";
                if (r.problem.empty()) r.fineLufs = FineLoudness(r.results, Number(r.results, RESULT_INTEGRATED_LUFS));
                return r;
            },
            [&](size_t i, Read r) { reads[i] = std::move(r); });

        // These entries point into `reads`, which must stay untouched until MeasureAlbum has run.
        std::vector<infoglean::loudness::AlbumTrack> usable;
        for (const Read& r : reads) {
            const StoredValue* h = r.results.Find(RESULT_GATING_HISTOGRAM);
            const StoredValue* s = r.results.Find(RESULT_SHORT_TERM_HISTOGRAM);
            if (r.problem.empty() && h)
                usable.push_back({h->data.data(), h->data.size(), Number(r.results, RESULT_TRACK_PEAK),
                                  s ? s->data.data() : nullptr, s ? s->data.size() : 0});
        }
        std::optional<infoglean::loudness::AlbumLoudness> measured;
        // Tracks with a problem are left out, so the album figures describe the rest: if one of
        // five tracks is stale, the other four get a loudness measured from those four. Without a
        // single histogram nothing is measured.
        if (!usable.empty()) measured = infoglean::loudness::MeasureAlbum(usable);
        for (size_t i = 0; i < album.tracks.size(); ++i) {
            TrackFigures t{album.tracks[i], album.name, std::nullopt, reads[i].problem};
            if (t.problem.empty()) {
                const StoredResults& r = reads[i].results;
                LoudnessFigures f;
                f.trackLufs = Number(r, RESULT_INTEGRATED_LUFS);
                f.trackLufsFine = reads[i].fineLufs;
                f.trackPeak = Number(r, RESULT_TRACK_PEAK);
                if (!r.Text(RESULT_LOUDNESS_RANGE_LU).empty()) f.trackRangeLu = Number(r, RESULT_LOUDNESS_RANGE_LU);
                // Without an album gain the three album figures stay unset together, and the track
                // is passed on with its own alone.
                if (measured && measured->gainDb) {
                    f.albumLufs = measured->integratedLufs;
                    f.albumPeak = measured->peak;
                    f.albumRangeLu = measured->rangeLu;
                }
                // Silence has an infinite loudness, from which no gain can be worked out. The
                // problem is set only now, after the album was measured, so a silent track's
                // histogram and peak have still counted there.
                if (std::isinf(f.trackLufs)) t.problem = "it is silent: there is no gain to write";
                else t.figures = f;
            }
            out.push_back(std::move(t));
        }
    }
    return out;
}

}  // namespace cli::tagging
