// infoglean: gathers information about media files through the Infoglean manager and its acquirers.
#include <cstdlib>
#include <thread>

#include <CLI/CLI.hpp>

#include "commands.h"

namespace {

constexpr const char* kFooter =
    "The registry (installed components and stored results) lives in the prefix: --prefix DIR, else\n"
    "$INFOGLEAN_PREFIX, else ${XDG_DATA_HOME:-$HOME/.local/share}/infoglean.\n"
    "Exit codes: 0 done (every file scanned or fresh), 1 something failed, 2 usage error,\n"
    "3 damaged files found (scan: every file was read, and some are damaged: decode errors, cut\n"
    "short, or a FLAC MD5 mismatch; 1 wins when a file also failed),\n"
    "130 interrupted (Ctrl-C or SIGTERM; the results stored so far are kept).";

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Gathers information about media files: each file's decoded audio runs through plug-in\n"
                 "acquirers (loudness, fingerprint, checksum, levels, tags), which store what they find.",
                 "infoglean"};
    app.footer(kFooter);
    app.set_version_flag("--version", "infoglean " INFOGLEAN_VERSION);
    app.require_subcommand(1);
    app.fallthrough();  // --prefix may come after the command as well
    std::string prefix;
    app.add_option("--prefix", prefix, "the platform prefix to use instead of $INFOGLEAN_PREFIX");

    cli::SetupOptions setupOptions;
    CLI::App* setup = app.add_subcommand(
        "setup", "Register the DLL and the bundled acquirers into the prefix (again: does no harm).\n"
                 "Finds them beside this program: in the build tree, or in the installed tree's lib/.");
    CLI::Option* remove = setup->add_flag(
        "--remove", setupOptions.remove,
        "unregister them instead; the acquirers' stored results stay in the prefix for the next setup");
    setup->add_flag("--delete-results", setupOptions.deleteResults,
                    "with --remove: delete the acquirers' stored results as well")
        ->needs(remove);

    bool json = false;
    CLI::App* list = app.add_subcommand(
        "list", "The installed acquirers: name, CLSID, module, and whether each can be created (if not, why).");
    list->add_flag("--json", json, "JSON Lines: one object per acquirer");

    cli::ScanOptions scan;
    scan.jobs = std::max(1u, std::thread::hardware_concurrency());
    CLI::App* scanCmd = app.add_subcommand(
        "scan",
        "Scan files and folders (folders recursively, audio extensions only, sorted) with the installed\n"
        "acquirers and print the headline figures per file. Files whose stored results are fresh (same\n"
        "size and modification time) are skipped unless --force. A file whose audio did not all decode,\n"
        "is shorter than it states, or fails its FLAC MD5 is reported \"damaged\" with the reason.\n"
        "Progress goes to standard error: a live line on a terminal, one line per finished file otherwise.");
    scanCmd->add_option("paths", scan.paths, "media files and folders")->required();
    scanCmd->add_option("--acquirer", scan.acquirers, "use only this acquirer (repeatable; default: all installed)");
    scanCmd->add_option("--jobs,-j", scan.jobs, "files scanned at once, each on a thread of its own (default: cores)")
        ->check(CLI::Range(1u, 1024u));
    scanCmd->add_flag("--force", scan.force, "scan again files whose stored results are fresh");
    scanCmd->add_flag("--json", scan.json, "JSON Lines on standard output: one object per file with every value");

    cli::ShowOptions showOptions;
    CLI::App* show = app.add_subcommand(
        "show", "Print the stored results of files (folders recursively) without decoding, marked stale\n"
                "where the file changed since it was scanned, and damaged where they say so. Exit code 1\n"
                "when a file has none.");
    show->add_option("paths", showOptions.paths, "media files and folders")->required();
    CLI::Option* showJson = show->add_flag("--json", showOptions.json, "JSON Lines: one object per file");
    show->add_flag("--csv", showOptions.csv, "CSV (RFC 4180) with a header row: one row per file")->excludes(showJson);

    cli::AlbumOptions albumOptions;
    CLI::App* album = app.add_subcommand(
        "album", "Album loudness, ReplayGain album gain and album peak, from the tracks' stored loudness\n"
                 "results, without decoding. The files given make one album; each folder given is one;\n"
                 "or --album-by tag. Files without fresh stored results are named and left out (exit code 1).");
    album->add_option("paths", albumOptions.paths, "tracks and folders")->required();
    cli::AddAlbumGroupingOptions(*album, albumOptions.grouping);
    CLI::Option* albumJson = album->add_flag("--json", albumOptions.json, "JSON Lines: one object per album");
    album->add_flag("--csv", albumOptions.csv, "CSV (RFC 4180) with a header row: one row per album")
        ->excludes(albumJson);

    cli::PlotOptions plot;
    CLI::App* plotCmd = app.add_subcommand(
        "plot", "Draw a scanned file's waveform (from the Levels results) per channel over a time axis,\n"
                "with its loudness, true peak and gain in the caption, into a PNG.");
    plotCmd->add_option("file", plot.file, "a scanned media file")->required();
    plotCmd->add_option("--out,-o", plot.out, "the PNG to write")->required();
    plotCmd->add_option("--width", plot.width, "in pixels (default 1200)")->check(CLI::Range(200, 10000));
    plotCmd->add_option("--height", plot.height, "in pixels (default 600)")->check(CLI::Range(150, 10000));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return cli::kExitUsage;
    }
    if (!prefix.empty()) setenv("INFOGLEAN_PREFIX", prefix.c_str(), 1);

    if (*setup) return cli::RunSetup(setupOptions);
    if (*list) return cli::RunList(json);
    if (*scanCmd) return cli::RunScan(scan);
    if (*show) return cli::RunShow(showOptions);
    if (*album) return cli::RunAlbum(albumOptions);
    if (*plotCmd) return cli::RunPlot(plot);
    return cli::kExitUsage;
}
