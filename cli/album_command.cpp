// album: album loudness, ReplayGain album gain and peak of a set of tracks, from the gating
// histograms the Loudness acquirer stored, without decoding. How tracks make albums is the
// grouping's business (album_grouping.h). A damaged track (as `scan` finds it) is still averaged
// in, since its stored figures are those of the audio that plays, but it is named beside the album.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "InfogleanAcquirers.h"
#include "album_grouping.h"
#include "album_loudness.h"
#include "checked_values.h"
#include "commands.h"
#include "csv_table.h"
#include "file_damage.h"
#include "manager_session.h"
#include "media_paths.h"
#include "ordered_reads.h"
#include "result_views.h"

namespace cli {

namespace {

// Infinities are spelled here, not by the format, so that the signed "%+.2f" gives "inf" and not
// "+inf". The format must take exactly one double: Fixed(-14.237, "%.2f") gives "-14.24". Text
// longer than 31 characters is cut to fit the buffer.
std::string Fixed(double value, const char* format) {
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// One CSV field of several lines.
std::string JoinedLines(const std::vector<std::string>& lines) {
    // The separator goes in only once there is text before it, so two lines give one newline
    // between them and none at the end, and an empty list gives an empty field.
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace

// The album's name as a person reads it.
std::string Title(const Album& album) {
    // An empty name stands for a set that was given no album name. The JSON output writes null for
    // it, and the CSV leaves the field empty.
    if (album.name.empty()) return "the tracks given";
    return album.untagged ? album.name + " (no album tag)" : album.name;
}

// The order must match the record built in RunAlbum, field for field: eleven names here, eleven
// values there. A column added to one needs the same place in the other.
const char* const kCsvHeader[] = {"album",   "album artist",          "album title", "disc",      "tracks",
                                  "missing", "album loudness (LUFS)", "album gain (dB)", "album peak", "damaged",
                                  "album loudness range (LU)"};

// Checks that the acquirers it depends on are installed, groups the paths, then for each album
// reads the stored results, measures the usable tracks together and prints one CSV record, one
// JSON line or a block of text. A track that can't be used is reported and left out, and the rest
// of its album is still measured.
int RunAlbum(const AlbumOptions& options) {
    ManagerSession session;
    std::vector<InstalledAcquirer> installed;
    if (!session.Open() || !session.ReadAcquirers(installed)) return kExitFailed;
    // This points into installed, so that vector must not change while albums are being read.
    const InstalledAcquirer* loudness = nullptr;
    bool tagsInstalled = false;
    for (const InstalledAcquirer& a : installed) {
        if (IsEqualGUID(a.info.clsid, CLSID_LoudnessAcquirer)) loudness = &a;
        if (IsEqualGUID(a.info.clsid, CLSID_TagsAcquirer)) tagsInstalled = true;
    }
    if (!loudness) {
        PrintError("the Loudness acquirer is not installed (run `infoglean setup`)");
        return kExitFailed;
    }
    // Tested before any output, so a run that can't group by tag ends without even a CSV header.
    if (options.grouping.by == AlbumBy::Tag && !tagsInstalled) {
        PrintError("--album-by tag needs the Tags acquirer, which is not installed (run `infoglean setup`)");
        return kExitFailed;
    }

    // Failure and damage are kept apart until the return, because damage decides the exit code
    // only when nothing failed.
    int exitCode = kExitOk;
    bool anyDamaged = false;
    const AlbumSet set = GroupAlbums(options.paths, options.grouping);
    // Files that could not be put in an album fail the run but don't stop it: the albums that were
    // formed are still worked through.
    for (const MediaTarget& t : set.unplaced) {
        PrintError(t.path + ": " + t.problem);
        exitCode = kExitFailed;
    }
    // Written before the loop, so a run that forms no album still gives a table with its header.
    if (options.csv) {
        std::vector<std::string> header(std::begin(kCsvHeader), std::end(kCsvHeader));
        std::fputs(CsvRecord(header).c_str(), stdout);
    }
    for (const Album& album : set.albums) {
        // used, damage and kept run in parallel: index i is the same track in all three. Paths of
        // rejected tracks go to missing instead.
        std::vector<std::string> used, missing;
        std::vector<std::vector<std::string>> damage;  // per used track
        std::vector<StoredResults> kept;  // owns the histograms the tracks point into
        std::vector<infoglean::loudness::AlbumTrack> tracks;
        // What reading one track yields. A non-empty problem means the track is left out, whatever
        // else is filled in.
        struct Track {
            std::string problem;
            StoredResults results;
            std::vector<std::string> damage;
        };
        // Changes none of the variables it captures and hands everything back in its Track;
        // messages and the shared lists are left to the second callback.
        auto read = [&](size_t i) {
            const MediaTarget& t = album.tracks[i];
            FileStamp stamp;
            Track track{t.problem, {}, {}};
            // A problem the grouping already found is kept, and the file is then not read at all.
            // The checks below run from the broadest to the narrowest, so the message names the
            // first cause: nothing complete stored, then a changed file, then bad values. The
            // short-term histogram is checked only if present, since its absence costs just the
            // loudness range.
            if (track.problem.empty() && ReadFileStamp(t.path, stamp) == 0) {
                track.results = ReadStoredResults(loudness->info.clsid, t.path);
                std::string bad;
                if (!track.results.Complete())
                    track.problem = "no loudness results are stored: it was not scanned with the Loudness acquirer, or "
                                    "its scan failed (`infoglean scan --acquirer Loudness FILE` scans it and says why "
                                    "if it cannot)";
                else if (!track.results.FreshFor(stamp))
                    track.problem = "the file changed since it was scanned (scan it again)";
                else if (!CheckedHistogram(track.results, bad) || !CheckedPeak(track.results, RESULT_TRACK_PEAK, bad) ||
                         (track.results.Find(RESULT_SHORT_TERM_HISTOGRAM) &&
                          !CheckedHistogram(track.results, bad, RESULT_SHORT_TERM_HISTOGRAM)))
                    track.problem = bad + " (the prefix is damaged; `infoglean scan --force --acquirer Loudness FILE` "
                                          "stores it again)";
                // Damage is judged from the results of all installed acquirers, not Loudness
                // alone, but only from those fresh for this stamp, so an outdated result can't
                // mark the present file as damaged.
                if (track.problem.empty()) {
                    std::vector<AcquirerResults> fresh;
                    for (AcquirerResults& r : ReadFileResults(installed, t.path, &stamp))
                        if (r.fresh) fresh.push_back(std::move(r));
                    track.damage = DamageOf(fresh);
                }
            } else if (track.problem.empty()) {
                track.problem = "cannot be read";
            }
            return track;
        };
        ReadInOrder(album.tracks.size(), read, [&](size_t i, Track track) {
            const MediaTarget& t = album.tracks[i];
            // Returns before any of the parallel lists grows, which keeps their indexes aligned.
            if (!track.problem.empty()) {
                PrintError(t.path + ": " + track.problem);
                missing.push_back(t.path);
                return;
            }
            if (!track.damage.empty()) PrintError(t.path + ": damaged (" + DamageText(track.damage) + ")");
            used.push_back(t.path);
            kept.push_back(std::move(track.results));
            damage.push_back(std::move(track.damage));
        });
        size_t withoutShortTerm = 0;
        // Runs only after kept has its last entry, because tracks holds raw pointers into it; kept
        // must stay unchanged until MeasureAlbum is done. The histogram and the peak are used here
        // without a test, relying on the checks in read having turned away tracks that lack them.
        for (const StoredResults& r : kept) {
            const StoredValue* h = r.Find(RESULT_GATING_HISTOGRAM);
            const StoredValue* s = r.Find(RESULT_SHORT_TERM_HISTOGRAM);
            std::string unused;
            tracks.push_back({h->data.data(), h->data.size(), *CheckedPeak(r, RESULT_TRACK_PEAK, unused),
                              s ? s->data.data() : nullptr, s ? s->data.size() : 0});
            if (!s) ++withoutShortTerm;
        }
        std::optional<infoglean::loudness::AlbumLoudness> measured;
        // With no usable track measured stays empty, and the outputs below test it before using a
        // figure.
        if (!tracks.empty()) measured = infoglean::loudness::MeasureAlbum(tracks);
        if (!measured) exitCode = kExitFailed;
        // One missing track is enough to fail the run, even though the others gave the album its
        // figures.
        if (!missing.empty()) exitCode = kExitFailed;
        const std::string title = Title(album);
        // Tracks scanned before the short-term blocks were stored: everything but the range.
        const std::string rangeNote =
            withoutShortTerm == 0
                ? ""
                : std::to_string(withoutShortTerm) + " track" + (withoutShortTerm == 1 ? " was" : "s were") +
                      " scanned before loudness range was stored for albums (`infoglean scan --force --acquirer "
                      "Loudness` on them stores it)";
        // The record formats have no field for the reason, so it goes out as a message; the text
        // output prints it in place of the range.
        if (measured && !rangeNote.empty() && (options.json || options.csv))
            PrintError(title + ": album loudness range left out: " + rangeNote);
        std::vector<std::string> damagedLines;  // "PATH (reasons)"
        Json damagedJson = Json::array();
        // Builds the damaged tracks in two forms at once: lines for the CSV field, and objects
        // with path and reasons for JSON.
        for (size_t i = 0; i < used.size(); ++i) {
            if (damage[i].empty()) continue;
            damagedLines.push_back(used[i] + " (" + DamageText(damage[i]) + ")");
            damagedJson.push_back({{"file", used[i]}, {"damage", damage[i]}});
        }
        if (!damagedLines.empty()) anyDamaged = true;

        // Figures that could not be measured become empty fields, so the columns stay in place;
        // disc 0 is also left empty. With twelve tracks of which one is unusable, tracks is 11 and
        // missing is 1.
        if (options.csv) {
            const std::string disc = album.disc ? std::to_string(album.disc) : "";
            std::fputs(CsvRecord({album.name, album.artist, album.title, disc, std::to_string(used.size()),
                                  std::to_string(missing.size()),
                                  measured ? Fixed(measured->integratedLufs, "%.2f") : "",
                                  measured && measured->gainDb ? Fixed(*measured->gainDb, "%.2f") : "",
                                  measured ? Fixed(measured->peak, "%.6f") : "", JoinedLines(damagedLines),
                                  measured && measured->rangeLu ? Fixed(*measured->rangeLu, "%.2f") : ""})
                           .c_str(),
                       stdout);
            continue;
        }
        if (options.json) {
            Json line = {{"album", album.name.empty() ? Json(nullptr) : Json(album.name)}};
            // These keys appear only when grouping by tag, and disc only when discs are kept
            // apart, with null for disc 0.
            if (options.grouping.by == AlbumBy::Tag) {
                line["untagged"] = album.untagged;
                line["albumArtist"] = album.artist;
                line["albumTitle"] = album.title;
                if (options.grouping.perDisc) line["disc"] = album.disc ? Json(album.disc) : Json(nullptr);
            }
            line["tracks"] = used;
            if (measured) {
                // Figures are written as strings with fixed decimals, which also lets "-inf"
                // through, a value JSON numbers can't express. A missing gain is null, while a
                // missing range drops its key.
                line["AlbumIntegratedLUFS"] = Fixed(measured->integratedLufs, "%.2f");
                line["AlbumGainDB"] = measured->gainDb ? Json(Fixed(*measured->gainDb, "%.2f")) : Json(nullptr);
                line["AlbumPeak"] = Fixed(measured->peak, "%.6f");
                if (measured->rangeLu) line["AlbumLoudnessRangeLU"] = Fixed(*measured->rangeLu, "%.2f");
            }
            line["missing"] = missing;
            line["damaged"] = damagedJson;
            std::printf("%s\n", JsonLine(line).c_str());
            continue;
        }
        std::printf("%s: %zu track%s\n", title.c_str(), used.size(), used.size() == 1 ? "" : "s");
        for (size_t i = 0; i < kept.size(); ++i)
            std::printf("  %8s LUFS  gain %7s dB  peak %s  %s%s\n", kept[i].Text(RESULT_INTEGRATED_LUFS).c_str(),
                        SignedText(kept[i].Text(RESULT_TRACK_GAIN_DB)).c_str(), kept[i].Text(RESULT_TRACK_PEAK).c_str(),
                        used[i].c_str(), damage[i].empty() ? "" : ("  (DAMAGED: " + DamageText(damage[i]) + ")").c_str());
        if (measured) {
            std::printf("  album: %s LUFS, ReplayGain album gain %s dB, album peak %s\n",
                        Fixed(measured->integratedLufs, "%.2f").c_str(),
                        measured->gainDb ? Fixed(*measured->gainDb, "%+.2f").c_str() : "none (silence)",
                        Fixed(measured->peak, "%.6f").c_str());
            if (measured->rangeLu)
                std::printf("  album loudness range: %s LU\n", Fixed(*measured->rangeLu, "%.2f").c_str());
            else
                std::printf("  album loudness range: not measured (%s)\n", rangeNote.c_str());
        } else
            std::printf("  album: not measured (no track with stored results)\n");
        if (!damagedLines.empty())
            std::printf("  damaged: %zu track%s, counted in the album as it decoded\n", damagedLines.size(),
                        damagedLines.size() == 1 ? "" : "s");
        if (!missing.empty()) std::printf("  left out: %zu file%s without usable results\n", missing.size(), missing.size() == 1 ? "" : "s");
    }
    // Text output only, since this line would break the CSV or JSON on stdout. Each of these files
    // was already reported by name above.
    if (!options.json && !options.csv && !set.unplaced.empty())
        std::printf("not grouped: %zu file%s without fresh stored tags\n", set.unplaced.size(),
                    set.unplaced.size() == 1 ? "" : "s");
    // Failure outranks damage: kExitDamaged is returned only if every file was placed and used and
    // every album measured, yet some track was damaged.
    return exitCode == kExitOk && anyDamaged ? kExitDamaged : exitCode;
}

}  // namespace cli
