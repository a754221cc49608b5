// scan: the files and folders given, through the selected acquirers, one job per core. Rows come
// out in the order of the files, each as soon as it and every file before it are done.
#include <cstdio>
#include <optional>

#include "InfogleanAcquirers.h"
#include "commands.h"
#include "manager_session.h"
#include "media_paths.h"
#include "progress_display.h"
#include "result_views.h"
#include "sharding.h"
#include "stop_signals.h"

namespace cli {

namespace {

const char* StatusWord(Outcome outcome) {
    switch (outcome) {
    case Outcome::Scanned: return "scanned";
    case Outcome::Fresh: return "fresh";
    case Outcome::Failed: return "failed";
    case Outcome::Stopped: return "stopped";
    case Outcome::Damaged: return "damaged";
    }
    return "";
}

// The selection the options ask for, refused (with the reason printed) when an acquirer is not
// installed or cannot be created: every file would be blamed for it otherwise.
std::optional<std::vector<InstalledAcquirer>> ChooseAcquirers(const std::vector<InstalledAcquirer>& installed,
                                                              const std::vector<std::string>& names, int& exitCode) {
    std::vector<InstalledAcquirer> selection;
    if (names.empty()) selection = installed;
    for (const std::string& name : names) {
        const InstalledAcquirer* a = FindAcquirer(installed, name);
        if (!a) {
            PrintError("no acquirer named \"" + name + "\" is installed (installed: " + AcquirerNames(installed) + ")");
            exitCode = kExitUsage;
            return std::nullopt;
        }
        bool chosen = false;
        for (const InstalledAcquirer& s : selection) chosen = chosen || IsEqualGUID(s.info.clsid, a->info.clsid);
        if (!chosen) selection.push_back(*a);
    }
    bool usable = true;
    for (const InstalledAcquirer& a : selection) {
        if (a.problem.empty()) continue;
        PrintError("acquirer " + a.name + " cannot be created: " + a.problem);
        usable = false;
    }
    if (!usable) {
        PrintError("scan not started (see `infoglean list`; choose others with --acquirer)");
        exitCode = kExitFailed;
        return std::nullopt;
    }
    return selection;
}

struct Row {
    bool decided = false;
    Outcome outcome = Outcome::Failed;
    std::string reason;
    double seconds = 0;
    std::vector<std::string> damage;
    bool fresh = false;
};

class RowPrinter {
public:
    RowPrinter(const std::vector<MediaTarget>& targets, const std::vector<InstalledAcquirer>& selection, bool json)
        : m_targets(targets), m_selection(selection), m_json(json), m_rows(targets.size()) {}

    void Decide(size_t target, Outcome outcome, std::string reason, double seconds) {
        m_rows[target] = {true, outcome, std::move(reason), seconds, {}, false};
        ++m_counts[static_cast<int>(outcome)];
    }
    void Decide(size_t target, FileOutcome outcome) {
        Decide(target, outcome.outcome, std::move(outcome.reason), outcome.seconds);
        m_rows[target].damage = std::move(outcome.damage);
        m_rows[target].fresh = outcome.fresh;
    }

    // Prints the rows that are due; true when something was printed.
    bool PrintDue() {
        bool printed = false;
        for (; m_next < m_rows.size() && m_rows[m_next].decided; ++m_next) {
            Print(m_targets[m_next].path, m_rows[m_next]);
            printed = true;
        }
        std::fflush(stdout);
        return printed;
    }

    // After a stop: the rows that were decided, leaving out the files never started.
    void PrintRest() {
        for (; m_next < m_rows.size(); ++m_next)
            if (m_rows[m_next].decided) Print(m_targets[m_next].path, m_rows[m_next]);
        std::fflush(stdout);
    }

    int Count(Outcome outcome) const { return m_counts[static_cast<int>(outcome)]; }

private:
    void Print(const std::string& path, const Row& row) {
        std::vector<AcquirerResults> results;
        FileStamp stamp;
        const bool damaged = row.outcome == Outcome::Damaged;
        if ((row.outcome == Outcome::Scanned || row.outcome == Outcome::Fresh || damaged) &&
            ReadFileStamp(path, stamp) == 0)
            results = ReadFileResults(m_selection, path, &stamp);
        if (m_json) {
            Json line = {{"file", path}, {"status", StatusWord(row.outcome)}};
            if (damaged)
                line["damage"] = row.damage;
            else if (!row.reason.empty())
                line["error"] = row.reason;
            if (damaged) line["fresh"] = row.fresh;
            if (row.outcome == Outcome::Scanned || (damaged && !row.fresh)) line["seconds"] = row.seconds;
            if (!results.empty()) {
                Json acquirers = Json::object();
                for (const AcquirerResults& r : results) acquirers[r.acquirer->name] = ValuesJson(r.results);
                line["acquirers"] = acquirers;
            }
            std::printf("%s\n", JsonLine(line).c_str());
            return;
        }
        if (!m_headerDone) {
            std::printf("%s\n", HeadlineHeader().c_str());
            m_headerDone = true;
        }
        std::printf("%s\n", HeadlineRow(StatusWord(row.outcome), results, path, row.reason).c_str());
    }

    const std::vector<MediaTarget>& m_targets;
    const std::vector<InstalledAcquirer>& m_selection;
    const bool m_json;
    std::vector<Row> m_rows;
    size_t m_next = 0;
    int m_counts[5] = {};
    bool m_headerDone = false;
};

}  // namespace

int RunScan(const ScanOptions& options) {
    std::optional<Shard> shard;
    if (!options.shard.empty() && !(shard = ParseShard(options.shard))) {
        PrintError("--shard " + options.shard + ": expected K/N with 1 <= K <= N, such as 2/8");
        return kExitUsage;
    }
    std::vector<std::string> arguments = options.paths;
    if (!options.filesFrom.empty()) {
        std::string error;
        if (!ReadFileList(options.filesFrom, options.nul, arguments, error)) {
            PrintError("--files-from " + options.filesFrom + ": " + error);
            return kExitFailed;
        }
    }
    if (arguments.empty() && options.filesFrom.empty()) {
        PrintError("nothing to scan: give files or folders, or --files-from LIST");
        return kExitUsage;
    }
    ManagerSession session;
    if (!session.Open()) return kExitFailed;
    std::vector<InstalledAcquirer> installed;
    if (HRESULT hr = ReadInstalledAcquirers(session.Manager(), true, installed); FAILED(hr)) {
        PrintError("the installed acquirers could not be read: " + DescribeCreationFailure(hr, {}));
        return kExitFailed;
    }
    if (installed.empty()) {
        PrintError("no acquirer installed (run `infoglean setup`)");
        return kExitFailed;
    }
    int exitCode = kExitOk;
    std::optional<std::vector<InstalledAcquirer>> selection = ChooseAcquirers(installed, options.acquirers, exitCode);
    if (!selection) return exitCode;

    const std::vector<MediaTarget> targets =
        shard ? CollectShard(arguments, *shard, options.walk) : CollectMediaFiles(arguments, options.walk);
    RowPrinter rows(targets, *selection, options.json);
    std::vector<std::string> files;
    std::vector<size_t> targetOf;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (!targets[i].problem.empty()) {
            rows.Decide(i, Outcome::Failed, targets[i].problem, 0);
            continue;
        }
        files.push_back(targets[i].path);
        targetOf.push_back(i);
    }
    if (targets.empty()) {
        if (shard) std::fprintf(stderr, "no media files in shard %s\n", options.shard.c_str());
        else
            std::fprintf(stderr, "no media files found (folders give the files ending in %s; --include GLOB takes others)\n",
                         AudioExtensionList().c_str());
        return kExitOk;
    }

    StopSignals signals;
    const unsigned jobCount = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(options.jobs, files.size())));
    ScanJobs jobs(files, *selection, options.force, files.empty() ? 0 : jobCount);
    ProgressDisplay progress(jobs, targets.size());
    for (const MediaTarget& t : targets)
        if (!t.problem.empty()) progress.Refused(t);
    const auto started = std::chrono::steady_clock::now();
    if (!files.empty()) jobs.Start();
    bool stopping = false;
    while (!files.empty() && !jobs.AllFinished()) {
        if (!stopping && StopSignals::Requested()) {
            stopping = true;
            jobs.RequestStop();
            progress.Clear();
            std::fprintf(stderr, "stopping: waiting for the running files to stop\n");
        }
        FileOutcome outcome;
        bool got = jobs.WaitForOutcome(outcome, 100);
        if (got) {
            progress.Finished(outcome);
            rows.Decide(targetOf[outcome.index], std::move(outcome));
        }
        progress.Clear();
        rows.PrintDue();
        progress.Redraw();
    }
    progress.Clear();
    rows.PrintRest();

    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    size_t folders = 0;
    for (const MediaTarget& t : targets) folders += t.folder;
    std::fprintf(stderr, "%s\n",
                 SummaryLine(targets.size() - folders, folders, rows.Count(Outcome::Scanned), rows.Count(Outcome::Fresh),
                             rows.Count(Outcome::Damaged), rows.Count(Outcome::Failed), stopping, seconds)
                     .c_str());
    if (stopping) {
        std::fprintf(stderr, "interrupted: the results stored so far are kept; scan again to go on\n");
        return kExitInterrupted;
    }
    if (rows.Count(Outcome::Failed)) return kExitFailed;
    return rows.Count(Outcome::Damaged) ? kExitDamaged : kExitOk;
}

}  // namespace cli
