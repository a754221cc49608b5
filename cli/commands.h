// The commands of `infoglean`, each returning the process's exit code.
#pragma once

#include <string>
#include <vector>

#include "album_grouping.h"
#include "tagging/gain_tags.h"
#include "media_paths.h"

namespace cli {

// kExitDamaged: every file was scanned (or fresh), and some are damaged; a failure outranks it.
enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitDamaged = 3, kExitInterrupted = 130 };

struct SetupOptions {
    bool remove = false;
    bool deleteResults = false;  // with remove: the acquirers' stored results go too
};
int RunSetup(const SetupOptions& options);
int RunList(bool json);

struct ScanOptions {
    std::vector<std::string> paths;
    std::vector<std::string> acquirers;  // friendly names; empty: every installed one
    unsigned jobs = 1;
    bool force = false;
    bool json = false;
    std::string shard;      // "K/N": only the files of shard K of N (see sharding.h); empty: all
    std::string filesFrom;  // a list of files to scan ("-": standard input); empty: none
    bool nul = false;       // the list is NUL-separated
    WalkOptions walk;
};
int RunScan(const ScanOptions& options);

struct ShowOptions {
    std::vector<std::string> paths;
    WalkOptions walk;
    bool json = false;
    bool csv = false;
};
int RunShow(const ShowOptions& options);

struct AlbumOptions {
    std::vector<std::string> paths;
    AlbumGrouping grouping;
    bool json = false;
    bool csv = false;
};
int RunAlbum(const AlbumOptions& options);

struct PlotOptions {
    std::string file;
    std::string out;
    int width = 1200;
    int height = 600;
};
int RunPlot(const PlotOptions& options);

struct ExportOptions {
    std::vector<std::string> paths;  // files and folders whose stored results to export; empty: all
    std::string out;                 // the file to write ("-": standard output)
    std::string relativeTo;          // write paths relative to this folder; empty: absolute
};
int RunExport(const ExportOptions& options);

struct ImportOptions {
    std::vector<std::string> files;  // exports
    std::string root;                // the folder relative paths are relative to here
    unsigned jobs = 1;               // files written at once
};
int RunImport(const ImportOptions& options);
struct TagOptions {
    std::vector<std::string> paths;
    AlbumGrouping grouping;
    unsigned jobs = 1;
    tagging::GainOptions gains;
    tagging::WriteStyle style;
    bool remove = false;
    bool dryRun = false;
    bool keepMtime = false;
    bool scan = false;  // scan first the files without fresh loudness results
};
int RunTag(const TagOptions& options);

struct ServeOptions {
    std::string listen = "127.0.0.1:8077";
    std::string token;     // empty: none on loopback, a new one elsewhere
    bool open = false;
    int refreshMs = 2000;  // how often the registry is checked for changes
    int restatEvery = 15;  // the files are looked at every this many checks
    AlbumGrouping grouping;
};
int RunServe(const ServeOptions& options);

// Where the platform keeps this run's registry: $INFOGLEAN_PREFIX or its default.
std::string PrefixFolder();

}  // namespace cli
