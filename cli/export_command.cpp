// export: the stored results of files (every file the prefix holds results for, by default) in
// one file another prefix can import, written under a temporary name and renamed when complete.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "InfogleanAcquirers.h"
#include "acquirer_catalog.h"
#include "commands.h"
#include "manager_session.h"
#include "ordered_reads.h"
#include "result_exchange.h"
#include "stored_library.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// Making the path absolute first ties a relative argument to the working directory. The weakly
// canonical form resolves symlinks in the part that exists and accepts a tail that does not, so a
// file deleted since its scan can still be matched by name.
std::string FullPath(const std::string& path) {
    std::error_code ec;
    fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return full.lexically_normal().string();
}

// True when path is the folder or file given, or lies under it.
bool Within(const std::string& path, const std::string& given) {
    // The added slash makes the match stop at a folder boundary: "/music/a" becomes "/music/a/",
    // which "/music/a/x.flac" starts with and "/music/ab.flac" does not. The root folder already
    // ends in a slash and is used as it is.
    if (path == given) return true;
    std::string folder = given.back() == '/' ? given : given + "/";
    return path.compare(0, folder.size(), folder) == 0;
}

}  // namespace

int RunExport(const ExportOptions& options) {
    ManagerSession session;
    std::vector<InstalledAcquirer> installed;
    if (!session.Open() || !session.ReadAcquirers(installed)) return kExitFailed;
    std::vector<CLSID> clsids;
    for (const InstalledAcquirer& a : installed) clsids.push_back(a.info.clsid);
    std::vector<std::string> stored = ListStoredFiles(clsids);

    int exitCode = kExitOk;
    std::vector<std::string> files;
    if (options.paths.empty()) {
        files = stored;
    } else {
        // Marking by index, not appending on a match, lists a file once even when two arguments
        // cover it, such as a folder and a file inside it; an import refuses an export that names
        // a path twice. The order stays that of the stored list.
        std::vector<bool> taken(stored.size());
        for (const std::string& path : options.paths) {
            const std::string given = FullPath(path);
            bool any = false;
            for (size_t i = 0; i < stored.size(); ++i) {
                if (!Within(stored[i], given)) continue;
                any = true;
                taken[i] = true;
            }
            // An argument without results does not stop the export: the others are still written,
            // and the exit code tells of the gap.
            if (!any) {
                PrintError(path + ": no stored results for it (scan it first)");
                exitCode = kExitFailed;
            }
        }
        for (size_t i = 0; i < stored.size(); ++i)
            if (taken[i]) files.push_back(stored[i]);
    }

    std::string root;
    if (!options.relativeTo.empty()) {
        root = FullPath(options.relativeTo);
        // With its slash, the root can later be cut off by length alone: "/music/" taken from
        // "/music/a/b.flac" leaves "a/b.flac", with no leading slash that would make it absolute
        // again.
        if (root != "/") root += "/";
        std::erase_if(files, [&](const std::string& file) {
            if (file.compare(0, root.size(), root) == 0 && file.size() > root.size()) return false;
            PrintError(file + ": not under --relative-to " + options.relativeTo + ", left out");
            exitCode = kExitFailed;
            return true;
        });
    }

    const bool toStdout = options.out == "-";
    // The temporary name lies beside the target, so the rename at the end stays within one folder
    // and an earlier export under that name survives until then.
    const std::string partial = options.out + ".partial";
    std::ofstream file;
    if (!toStdout) {
        file.open(partial, std::ios::binary | std::ios::trunc);
        if (!file) {
            PrintError(options.out + ": cannot be written: " + std::strerror(errno));
            return kExitFailed;
        }
    }
    auto put = [&](const std::string& line) {
        if (toStdout) std::fprintf(stdout, "%s\n", line.c_str());
        else file << line << '\n';
    };

    put(ExportHeaderLine(!root.empty()));
    size_t written = 0, results = 0;
    // The first function builds a record from its index alone; the counts and the output are
    // touched by the second one only.
    ReadInOrder(
        files.size(),
        [&](size_t i) {
            ExchangedFile out;
            out.path = files[i];
            FileStamp stamp;
            if (ReadFileStamp(files[i], stamp) == 0) out.stamp = stamp;
            for (const InstalledAcquirer& a : installed) {
                StoredResults r = ReadStoredResults(a.info.clsid, files[i]);
                if (!r.values.empty()) out.acquirers.push_back({a.info.clsid, a.name, std::move(r)});
            }
            return out;
        },
        [&](size_t, ExchangedFile out) {
            if (out.acquirers.empty()) return;  // an identifier made, nothing stored under it
            results += out.acquirers.size();
            if (!root.empty()) out.path.erase(0, root.size());
            put(ExportFileLine(out));
            ++written;
        });
    put(ExportEndLine(written));

    if (!toStdout) {
        // Closing flushes what is still buffered, so a full disk shows in the stream's state
        // before the rename is tried. The comma expression runs the rename only when the stream is
        // good, and then lets its error code decide. The message is printed before the removal
        // reuses that code.
        file.close();
        std::error_code ec;
        if (!file || (fs::rename(partial, options.out, ec), ec)) {
            PrintError(options.out + ": could not be written completely: " + (ec ? ec.message() : "write error"));
            fs::remove(partial, ec);
            return kExitFailed;
        }
    } else if (std::fflush(stdout) != 0) {
        PrintError("standard output: write error");
        return kExitFailed;
    }
    std::fprintf(stderr, "exported %zu %s (%zu acquirer %s) to %s\n", written, written == 1 ? "file" : "files", results,
                 results == 1 ? "result" : "results", toStdout ? "standard output" : options.out.c_str());
    return exitCode;
}

}  // namespace cli
