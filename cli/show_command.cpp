// show: what is stored for each file, every value of every installed acquirer, marked stale where
// the file changed since it was scanned and damaged where its results say so. No decoding: the
// results are read back.
#include <cstdio>

#include "commands.h"
#include "csv_table.h"
#include "file_damage.h"
#include "manager_session.h"
#include "media_paths.h"
#include "ordered_reads.h"
#include "result_views.h"

namespace cli {

int RunShow(const ShowOptions& options) {
    const bool json = options.json;
    ManagerSession session;
    std::vector<InstalledAcquirer> installed;
    if (!session.Open() || !session.ReadAcquirers(installed)) return kExitFailed;
    int exitCode = kExitOk;
    const std::vector<MediaTarget> targets = CollectMediaFiles(options.paths, options.walk);
    if (targets.empty())
        std::fprintf(stderr, "no media files found (folders give the files ending in %s; --include GLOB takes others)\n",
                     AudioExtensionList().c_str());
    auto read = [&](size_t i) {
        const MediaTarget& target = targets[i];
        if (!target.problem.empty()) return std::vector<AcquirerResults>();
        FileStamp stamp;
        bool exists = ReadFileStamp(target.path, stamp) == 0;
        return ReadFileResults(installed, target.path, exists ? &stamp : nullptr);
    };
    if (options.csv) {
        std::vector<std::string> header = TrackCsvHeader();
        header.push_back("damage");
        std::fputs(CsvRecord(header).c_str(), stdout);
    }
    ReadInOrder(targets.size(), read, [&](size_t i, std::vector<AcquirerResults> all) {
        const MediaTarget& target = targets[i];
        if (!target.problem.empty()) {
            PrintError(target.path + ": " + target.problem);
            exitCode = kExitFailed;
            return;
        }
        bool any = false, stale = false;
        for (const AcquirerResults& r : all) {
            if (!r.results.Complete()) continue;
            any = true;
            stale = stale || !r.fresh;
        }
        if (!any) exitCode = kExitFailed;
        const std::vector<std::string> damage = DamageOf(all);
        if (options.csv) {
            std::vector<std::string> row = TrackCsvRow(all, target.path, !any ? "none" : stale ? "stale" : "fresh");
            row.push_back(DamageText(damage));
            std::fputs(CsvRecord(row).c_str(), stdout);
            return;
        }
        if (json) {
            std::printf("%s\n", JsonLine(FileResultsJson(target.path, all)).c_str());
            return;
        }
        std::printf("%s%s%s\n", target.path.c_str(),
                    !any ? "  (no stored results)" : stale ? "  (STALE: the file changed since it was scanned)" : "",
                    damage.empty() ? "" : ("  (DAMAGED: " + DamageText(damage) + ")").c_str());
        if (any) std::printf("  %s\n", SummaryLine(all).c_str());
        for (const AcquirerResults& r : all) {
            if (!r.results.Complete()) continue;
            std::printf("  %s%s\n", r.acquirer->name.c_str(), r.fresh ? "" : "  (stale)");
            for (const StoredValue& v : r.results.values) {
                // A value of several lines (the gain tags found) keeps its column.
                std::string text = v.Text();
                for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
                    text.insert(at + 1, 29, ' ');
                std::printf("    %-24s %s\n", v.name.c_str(), text.c_str());
            }
        }
    });
    return exitCode;
}

}  // namespace cli
