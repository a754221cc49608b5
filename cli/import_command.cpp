// import: exports merged into this prefix. Each export is read through once to check all of it
// before anything is written, so that a damaged or truncated export changes nothing; then each
// media file's results are written in a registry transaction of their own (one for a whole export
// would grow with every change it holds, and each change reads through all before it), from
// several threads: a commit waits mostly on the database, and the checked export names every file
// once, so no two threads write the same file's results. Where both sides hold an acquirer's
// results for a file, the later ScannedAt wins; on a tie the stored ones stay, so importing the
// same export again changes nothing.
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "InfogleanAcquirers.h"
#include "acquirer_catalog.h"
#include "commands.h"
#include "manager_session.h"
#include "result_exchange.h"
#include "stored_results_writer.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

std::string Counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

struct ImportCounts {
    size_t files = 0, imported = 0, kept = 0, staleHere = 0, missingHere = 0;

    ImportCounts& operator+=(const ImportCounts& o) {
        files += o.files, imported += o.imported, kept += o.kept;
        staleHere += o.staleHere, missingHere += o.missingHere;
        return *this;
    }
};

// The object key the scan would store the file under here.
std::string LocalPath(const ExchangedFile& file, const std::string& root) {
    if (root.empty()) return file.path;
    std::error_code ec;
    return fs::weakly_canonical(fs::path(root) / file.path, ec).lexically_normal().string();
}

// Imported results win over stored ones only when they are complete and scanned later.
bool ImportedWins(const StoredResults& imported, const StoredResults& stored) {
    if (!stored.Complete()) return !imported.values.empty();
    if (!imported.Complete()) return false;
    return imported.Text(RESULT_SCANNED_AT) > stored.Text(RESULT_SCANNED_AT);
}

class Importer {
public:
    Importer(const std::vector<InstalledAcquirer>& installed, const std::string& root)
        : m_installed(installed), m_root(root) {}

    // Checks the whole export; false (with the reason, naming the line) when it cannot be imported.
    bool Check(const std::string& path, std::string& error) {
        ExportReader reader;
        if (!Open(reader, path, error)) return false;
        std::map<std::string, size_t> lineOf;
        for (;;) {
            ExchangedFile file;
            ExportReader::Step step = reader.Next(file, error);
            if (step == ExportReader::Step::End) return true;
            if (step == ExportReader::Step::Error) return false;
            const std::string where = "line " + std::to_string(reader.LineNumber()) + ": ";
            for (const ExchangedResults& a : file.acquirers) {
                if (Installed(a.clsid)) continue;
                error = where + "the acquirer " + a.name + " " + GuidText(a.clsid) +
                        " is not installed here (install it and run `infoglean setup`)";
                return false;
            }
            auto [it, added] = lineOf.emplace(LocalPath(file, m_root), reader.LineNumber());
            if (!added) {
                error = where + it->first + " comes twice (first on line " + std::to_string(it->second) + "): damaged";
                return false;
            }
        }
    }

    // Writes a checked export, each file's results all or none, from `jobs` threads. The first
    // failure stops the others from starting a file and is the one reported; `counts` holds the
    // files that went in.
    bool Write(const std::string& path, unsigned jobs, ImportCounts& counts, std::string& error) {
        ExportReader reader;
        if (!Open(reader, path, error)) return false;
        std::mutex mutex;  // guards reader, counts, error, ended and failed
        bool ended = false, failed = false;  // past its end, the reader reads on as if cut off
        auto fail = [&](std::string why) {
            if (!failed) error = std::move(why);
            failed = true;
        };
        auto work = [&] {
            for (;;) {
                ExchangedFile file;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (failed || ended) return;
                    std::string why;
                    ExportReader::Step step = reader.Next(file, why);
                    if (step == ExportReader::Step::End) {
                        ended = true;
                        return;
                    }
                    if (step == ExportReader::Step::Error) return fail(std::move(why));  // changed since it was checked
                }
                ImportCounts written;
                std::string why;
                const bool wrote = WriteFile(file, written, why);
                std::lock_guard<std::mutex> lock(mutex);
                if (!wrote) return fail(std::move(why));
                counts += written;
            }
        };
        std::vector<std::thread> others;
        for (unsigned i = 1; i < jobs; ++i) others.emplace_back(work);
        work();
        for (std::thread& t : others) t.join();
        return !failed;
    }

private:
    // One file's winning results in one transaction; `counts` only when it is committed.
    bool WriteFile(const ExchangedFile& file, ImportCounts& counts, std::string& error) const {
        const std::string local = LocalPath(file, m_root);
        FileStamp here;
        const bool present = ReadFileStamp(local, here) == 0;
        bool stale = false;
        StoredResultsWriter writer;
        ImportCounts mine;
        for (const ExchangedResults& a : file.acquirers) {
            if (!ImportedWins(a.results, ReadStoredResults(a.clsid, local))) {
                ++mine.kept;
                continue;
            }
            if (!writer.Replace(a.clsid, local, a.results, error)) {
                error = local + ": " + error;
                return false;
            }
            ++mine.imported;
            stale = stale || !a.results.FreshFor(here);
        }
        if (!writer.Commit(error)) {
            error = local + ": " + error;
            return false;
        }
        mine.files = 1;
        if (!present) mine.missingHere = 1;
        else if (stale) mine.staleHere = 1;
        counts = mine;
        return true;
    }

    bool Open(ExportReader& reader, const std::string& path, std::string& error) {
        if (!reader.Open(path, error)) return false;
        if (reader.Relative() && m_root.empty()) {
            error = "its paths are relative (it was made with --relative-to): give --root, the folder they are relative to here";
            return false;
        }
        if (!reader.Relative() && !m_root.empty()) {
            error = "its paths are absolute: --root applies only to an export made with --relative-to";
            return false;
        }
        return true;
    }

    bool Installed(REFCLSID clsid) const {
        for (const InstalledAcquirer& a : m_installed)
            if (IsEqualGUID(a.info.clsid, clsid)) return true;
        return false;
    }

    const std::vector<InstalledAcquirer>& m_installed;
    const std::string m_root;
};

}  // namespace

int RunImport(const ImportOptions& options) {
    ManagerSession session;
    std::vector<InstalledAcquirer> installed;
    if (!session.Open() || !session.ReadAcquirers(installed)) return kExitFailed;
    std::string root;
    if (!options.root.empty()) {
        std::error_code ec;
        root = fs::weakly_canonical(fs::absolute(options.root), ec).string();
    }
    Importer importer(installed, root);
    int exitCode = kExitOk;
    for (const std::string& path : options.files) {
        std::string error;
        ImportCounts counts;
        if (!importer.Check(path, error)) {
            PrintError(path + ": " + error + "; nothing of it was imported");
            exitCode = kExitFailed;
            continue;
        }
        if (!importer.Write(path, options.jobs, counts, error)) {
            PrintError(path + ": " + error + "; " + Counted(counts.files, "other file was", "other files were") +
                       " imported, the rest not (import it again to go on)");
            exitCode = kExitFailed;
            continue;
        }
        std::string line = path + ": " + Counted(counts.files, "file", "files") + ": " +
                           Counted(counts.imported, "acquirer result", "acquirer results") + " imported, " +
                           std::to_string(counts.kept) + " kept (the stored ones are as new or newer)";
        if (counts.staleHere)
            line += "; " + Counted(counts.staleHere, "file differs", "files differ") +
                    " here in size or modification time (stale: scan will redo them)";
        if (counts.missingHere) line += "; " + Counted(counts.missingHere, "file is", "files are") + " not here";
        std::fprintf(stderr, "%s", line.c_str());
        std::fprintf(stderr, "\n");
    }
    return exitCode;
}

}  // namespace cli
