// tag: ReplayGain (and Opus R128) tags written into the files from their stored loudness results,
// without decoding. Every write is proven to leave the audio packets as they were, and goes either
// in place behind a journal or through a checked copy renamed over the file. A damaged file (as
// `scan` finds it) is tagged all the same, and named: its audio will not get better, and its gains
// are those of the audio that plays.
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "InfogleanAcquirers.h"
#include "commands.h"
#include "file_damage.h"
#include "manager_session.h"
#include "media_paths.h"
#include "progress_display.h"
#include "scan_jobs.h"
#include "stop_signals.h"
#include "stored_results.h"
#include "tagging/album_figures.h"
#include "tagging/file_tagger.h"
#include "tagging/results_restamp.h"
#include "tagging/tag_journal.h"

namespace cli {

namespace {

using namespace tagging;

// Files without fresh loudness results, scanned with every installed acquirer as `scan` would.
int ScanMissing(const std::vector<std::string>& paths, const std::vector<InstalledAcquirer>& installed,
                const InstalledAcquirer& loudness, unsigned jobCount) {
    // Targets with a problem or an unreadable stamp are left out here without a word;
    // GatherFigures looks at the paths again later and gives each such file its reason.
    std::vector<std::string> files;
    for (const MediaTarget& t : CollectMediaFiles(paths)) {
        FileStamp stamp;
        if (!t.problem.empty() || ReadFileStamp(t.path, stamp) != 0) continue;
        // Only the loudness results decide whether a file is scanned, yet a file that is picked
        // goes through every installed acquirer. Results that exist but belong to an earlier state
        // of the file count as missing.
        if (!ReadStoredResults(loudness.info.clsid, t.path).FreshFor(stamp)) files.push_back(t.path);
    }
    if (files.empty()) return kExitOk;
    std::fprintf(stderr, "scanning %zu file%s without fresh loudness results first\n", files.size(),
                 files.size() == 1 ? "" : "s");
    // There are never more jobs than files: with 8 asked for and 3 files to scan, 3 are started.
    ScanJobs jobs(files, installed, false, static_cast<unsigned>(std::min<size_t>(jobCount, files.size())));
    ProgressDisplay progress(jobs, files.size());
    jobs.Start();
    bool stopping = false;
    // A stop is passed on once, and the loop then keeps collecting outcomes until the jobs have
    // wound down, so none is still running when this returns.
    while (!jobs.AllFinished()) {
        if (!stopping && StopSignals::Requested()) {
            stopping = true;
            jobs.RequestStop();
        }
        FileOutcome outcome;
        if (jobs.WaitForOutcome(outcome, 100)) progress.Finished(outcome);
        progress.Redraw();
    }
    progress.Clear();
    // A file whose scan failed does not show in this result. It still has no fresh results, so
    // GatherFigures reports it while the other files are tagged.
    return stopping ? kExitInterrupted : kExitOk;
}

// Joins the values of every found tag that is this key, ignoring case, or that ends in a colon and
// this key: "TXXX:REPLAYGAIN_TRACK_GAIN" matches "REPLAYGAIN_TRACK_GAIN", but
// "XREPLAYGAIN_TRACK_GAIN" does not. The test for a longer key comes first because the suffix and
// colon positions are found by subtraction, which would wrap around on a shorter one.
std::string Shown(const std::vector<FoundTag>& found, const std::string& key) {
    std::string text;
    for (const FoundTag& f : found)
        if (strcasecmp(f.key.c_str(), key.c_str()) == 0 ||
            (f.key.size() > key.size() && strcasecmp(f.key.c_str() + f.key.size() - key.size(), key.c_str()) == 0 &&
             f.key[f.key.size() - key.size() - 1] == ':'))
            text += (text.empty() ? "" : ", ") + f.value;
    return text.empty() ? "-" : text;
}

void PrintDryRun(const std::string& path, const TagReport& r, bool remove) {
    std::printf("%s  (%s: %s)\n", path.c_str(), ContainerName(r.container),
                r.status == TagStatus::Unchanged ? "nothing to change" : remove ? "tags would be removed" : "tags would be written");
    std::printf("  %-30s %-16s %s\n", "TAG", "FOUND", remove ? "AFTER" : "TO WRITE");
    // Rows follow OurKeys, so they come in the same order for every file, and a key neither found
    // nor planned gets no row.
    for (const std::string& key : OurKeys()) {
        std::string planned = "-";
        for (const TagValue& t : r.planned)
            if (t.key == key) planned = t.value;
        const std::string found = Shown(r.found, key);
        if (found == "-" && planned == "-") continue;
        std::printf("  %-30s %-16s %s\n", key.c_str(), found.c_str(), planned.c_str());
    }
    // The header gain is a number in the Opus header and no tag, so it has a row of its own; a
    // gain that was not found is shown as 0.
    if (r.headerGainPlanned)
        std::printf("  %-30s %-16s %d\n", "Opus header output gain", std::to_string(r.headerGainFound.value_or(0)).c_str(),
                    *r.headerGainPlanned);
    for (const std::string& note : r.notes) std::printf("  note: %s\n", note.c_str());
}

// Reports come back from the jobs in any order and are printed in the files' order.
class InOrder {
public:
    // One slot for each file, empty until its report arrives. The vector is never resized, so an
    // index stays good for the whole run.
    explicit InOrder(size_t count) : m_reports(count) {}
    void Put(size_t i, TagReport r) {
        std::lock_guard lock(m_mutex);
        m_reports[i] = std::move(r);
        // Waking one thread is enough, because only RunTag's printing loop waits here.
        m_changed.notify_one();
    }
    // Waits a little for the next report; null when it is not there yet.
    std::optional<TagReport> Next(size_t i) {
        std::unique_lock lock(m_mutex);
        // A report for another file also wakes this wait, but the predicate looks at slot i alone
        // and sends it back to sleep for what is left of the 100 ms.
        m_changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return m_reports[i].has_value(); });
        std::optional<TagReport> r = std::move(m_reports[i]);
        // Moving from an optional leaves it holding a hollow value, so without this reset a second
        // call for the same slot would return an empty report as if it were new.
        m_reports[i].reset();
        return r;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<TagReport>> m_reports;
};

}  // namespace

// The steps build on each other: recovery settles the files and their stamps, the scan fills in
// stored results for the files as they now are, GatherFigures turns these into figures, and only
// then do the jobs write. This thread alone prints, while the jobs hand it their reports through
// InOrder.
int RunTag(const TagOptions& o) {
    ManagerSession session;
    std::vector<InstalledAcquirer> installed;
    if (!session.Open() || !session.ReadAcquirers(installed)) return kExitFailed;
    // Points into `installed`, which must not be changed from here on; the jobs read it without a
    // lock too.
    const InstalledAcquirer* loudness = nullptr;
    for (const InstalledAcquirer& a : installed)
        if (IsEqualGUID(a.info.clsid, CLSID_LoudnessAcquirer)) loudness = &a;
    if (!loudness) {
        PrintError("the Loudness acquirer is not installed (run `infoglean setup`)");
        return kExitFailed;
    }
    StopSignals signals;
    int exitCode = kExitOk;

    // What a stopped run left is put right first: a file half-way through a write is never tagged again
    // on top of itself.
    if (!o.dryRun) {
        LeftoverListing leftovers;
        for (const MediaTarget& t : CollectMediaFiles(o.paths)) {
            if (!t.problem.empty() || !leftovers.MayHaveLeftovers(t.path)) continue;
            bool recovered = false;
            const std::string e = RecoverLeftovers(
                t.path,
                [&](const FileStamp& from, const FileStamp& to) {
                    // The tags are read afresh from the recovered file, since what the stopped run
                    // meant to write is not known here. When they cannot be read, a null goes on
                    // in their place.
                    const std::optional<std::vector<TagValue>> now = GainTagsIn(t.path);
                    return RestampResults(installed, t.path, from, to, now ? &*now : nullptr);
                },
                recovered);
            if (!e.empty()) {
                PrintError(t.path + ": " + e);
                // A failed recovery does not end the run, but it is remembered: even if every file
                // is then tagged, the command returns kExitFailed.
                exitCode = kExitFailed;
            } else if (recovered) {
                std::fprintf(stderr, "%s: finished what a stopped run left\n", t.path.c_str());
            }
        }
    }
    // This has to come before GatherFigures, which reads only what is stored. An interruption ends
    // the run here, before any job has been started.
    if (o.scan && ScanMissing(o.paths, installed, *loudness, o.jobs) == kExitInterrupted) {
        std::fprintf(stderr, "interrupted while scanning: nothing was tagged\n");
        return kExitInterrupted;
    }

    // The position in this list is the file's index everywhere below: in the reports, in the
    // damage lists and in the printing order.
    const std::vector<TrackFigures> tracks = GatherFigures(o.paths, o.grouping, *loudness);
    if (tracks.empty()) {
        std::fprintf(stderr, "no media files found\n");
        return exitCode;
    }

    const auto started = std::chrono::steady_clock::now();
    InOrder reports(tracks.size());
    // Each job fills its files' slots before it puts their reports, which the lock hands over.
    std::vector<std::vector<std::string>> damage(tracks.size());
    std::atomic<size_t> next{0};
    std::atomic<unsigned> ended{0};
    auto work = [&] {
        // The stop is looked at before an index is claimed, so a claimed file is always carried
        // through to its report. Indices are handed out upwards and once each, so after a stop the
        // reported files form an unbroken run from 0: if 4 of 10 were claimed, slots 0 to 3 get
        // filled and 4 to 9 stay empty.
        for (size_t i; !StopSignals::Requested() && (i = next.fetch_add(1)) < tracks.size();) {
            const TrackFigures& t = tracks[i];
            TagReport report;
            if (!t.figures) {
                report.error = t.problem;
            } else {
                TagRequest q;
                // Damage is read before TagFile, which can change the file and with it the stamp
                // these results are compared with. Stale results are dropped because they speak of
                // other bytes. A removal skips this, so its damage list stays empty.
                if (FileStamp stamp; !o.remove && ReadFileStamp(t.target.path, stamp) == 0) {
                    std::vector<AcquirerResults> fresh;
                    for (AcquirerResults& r : ReadFileResults(installed, t.target.path, &stamp))
                        if (r.fresh) fresh.push_back(std::move(r));
                    damage[i] = DamageOf(fresh);
                }
                q.path = t.target.path;
                q.figures = *t.figures;
                q.gains = o.gains;
                q.style = o.style;
                q.remove = o.remove;
                q.dryRun = o.dryRun;
                q.keepModified = o.keepMtime;
                // Lets TagFile have the stored results carried over to the file's new stamp, so
                // that tagging does not by itself make them look out of date. The references it
                // captures outlive the call.
                q.restamp = [&](const FileStamp& from, const FileStamp& to, const std::vector<TagValue>& now) {
                    return RestampResults(installed, t.target.path, from, to, &now);
                };
                report = TagFile(q);
            }
            reports.Put(i, std::move(report));
        }
        // Counted only after the job's last Put, so once `ended` reaches jobCount every report
        // there will be is already in its slot.
        ++ended;
    };
    // At least one job runs even if 0 was asked for, and no more than there are files. The loop
    // below compares `ended` with this same number, so exactly this many threads must be started.
    const unsigned jobCount = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(o.jobs, tracks.size())));
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobCount; ++j) threads.emplace_back(work);

    const bool live = isatty(STDERR_FILENO);
    size_t tagged = 0, inPlace = 0, unchanged = 0, failed = 0, done = 0, damaged = 0;
    for (size_t i = 0; i < tracks.size();) {
        std::optional<TagReport> r = reports.Next(i);
        if (!r) {
            // After a stop, once every job has ended, the files left were never started.
            if (ended.load() == jobCount && StopSignals::Requested()) {
                // The last job may have put this report after the wait above ran out but before
                // `ended` was read, so the slot is looked at once more. If it is still empty, so
                // are all later ones, and the loop can end.
                if (std::optional<TagReport> last = reports.Next(i); last) r = std::move(last);
                else break;
            } else {
                continue;
            }
        }
        const std::string& path = tracks[i].target.path;
        ++done;
        // Wipes the live count, which was written without a newline, so that the report does not
        // land on the same line.
        if (live) std::fprintf(stderr, "\r\033[K");
        if (o.dryRun && r->status != TagStatus::Failed) {
            PrintDryRun(path, *r, o.remove);
            // In a dry run `tagged` counts the files that would change; the summary prints it as
            // "to change".
            ++(r->status == TagStatus::Unchanged ? unchanged : tagged);
        } else if (r->status == TagStatus::Failed) {
            std::printf("failed     %s: %s\n", path.c_str(), r->error.c_str());
            ++failed;
        } else if (r->status == TagStatus::Unchanged) {
            std::printf("unchanged  %s\n", path.c_str());
            ++unchanged;
        } else {
            ++tagged;
            if (r->way == WriteWay::InPlace) ++inPlace;
            std::printf("%s  %s  (%s)\n", o.remove ? "removed  " : "tagged   ", path.c_str(),
                        r->way == WriteWay::InPlace ? "in place" : "rewritten");
            for (const std::string& note : r->notes) std::printf("           note: %s\n", note.c_str());
            if (r->headerGainChanged)
                std::printf("           note: its Opus output gain changed, so its stored loudness no longer describes "
                            "it: scan it again\n");
            // The tags are in the file, so it stays counted as tagged, and it is counted as failed
            // as well: 3 files with one warning give "3 tagged" and "1 failed", and the exit code
            // is kExitFailed.
            if (!r->warning.empty()) {
                PrintError(path + ": tagged, but " + r->warning);
                ++failed;
            }
        }
        // Standard output may be buffered while the notes and the progress go to standard error;
        // flushing keeps a file's report ahead of them when both end up in one place.
        std::fflush(stdout);
        if (r->status != TagStatus::Failed && !damage[i].empty()) {
            ++damaged;
            std::fprintf(stderr, "note: %s is damaged (%s); its tags %s from what decoded\n", path.c_str(),
                         DamageText(damage[i]).c_str(),
                         o.dryRun ? "would be written" : r->status == TagStatus::Unchanged ? "are" : "were written");
        }
        // Progress as `scan` gives it: a live count on a terminal, one line per file in a pipe.
        const char* word = r->status == TagStatus::Failed      ? "failed"
                           : r->status == TagStatus::Unchanged ? "unchanged"
                           : o.dryRun                          ? "checked"
                                                               : o.remove ? "removed" : "tagged";
        if (live) std::fprintf(stderr, "tagging: %zu of %zu files", done, tracks.size());
        else std::fprintf(stderr, "[%zu/%zu] %s %s\n", done, tracks.size(), word, path.c_str());
        ++i;
    }
    // The jobs use this function's locals by reference, so they must be over before it returns. By
    // now they have no file left to claim or have seen the stop.
    for (std::thread& t : threads) t.join();
    if (live) std::fprintf(stderr, "\r\033[K");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Read once, so that the summary and the exit code cannot disagree about a stop that arrives
    // in between.
    const bool stopped = StopSignals::Requested();
    if (o.dryRun)
        std::fprintf(stderr, "%zu %s: %zu to change, %zu unchanged, %zu failed (dry run: nothing written)",
                     tracks.size(), tracks.size() == 1 ? "file" : "files", tagged, unchanged, failed);
    else
        std::fprintf(stderr, "%zu %s: %zu %s (%zu in place, %zu rewritten), %zu unchanged, %zu failed",
                     tracks.size(), tracks.size() == 1 ? "file" : "files", tagged, o.remove ? "removed" : "tagged", inPlace, tagged - inPlace, unchanged,
                     failed);
    // `done` counts the reports printed: with 10 files and 4 reports this says "6 not done".
    if (stopped) std::fprintf(stderr, ", %zu not done", tracks.size() - done);
    if (damaged) std::fprintf(stderr, ", %zu damaged", damaged);
    std::fprintf(stderr, " in %s\n", ClockText(seconds).c_str());
    if (stopped) {
        std::fprintf(stderr, "interrupted: every file is either as it was or fully tagged; tag again to go on\n");
        return kExitInterrupted;
    }
    // The exit code goes by weight: an interruption first, then failed files, then a failed
    // recovery, and damage only when nothing else went wrong.
    if (failed || exitCode != kExitOk) return failed ? kExitFailed : exitCode;
    return damaged ? kExitDamaged : kExitOk;
}

}  // namespace cli
